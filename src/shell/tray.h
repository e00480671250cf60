// Notification-area icons: the builder the application fills and the events it receives.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "shell/image.h"
#include "shell/invoke.h"
#include "shell/menu.h"

namespace shell {

struct TrayEvent {
    enum class Kind { click, double_click, enter, move, leave };
    enum class Button { left, right, middle };
    enum class ButtonState { up, down };
    Kind kind = Kind::click;
    Button button = Button::left;
    ButtonState state = ButtonState::up;
    std::string tray_id;
};

using TrayMenuHandler = std::function<void(AppHandle, const std::string& item_id)>;
using TrayEventHandler = std::function<void(AppHandle, const TrayEvent&)>;

struct TrayBuilder {
    std::string id;
    std::optional<RgbaImage> icon;
    std::optional<Menu> menu;
    std::optional<std::string> tooltip;
    std::optional<std::string> title;
    bool icon_as_template = false;
    bool menu_on_left_click = true;  // the shell's default; the menu also opens on right-button release
    TrayMenuHandler on_menu_event;
    TrayEventHandler on_tray_event;
};

// A builder with the shell's defaults and a generated id (process id and a counter).
TrayBuilder new_tray_builder(AppHandle app);
void set_tray_icon(TrayBuilder& builder, RgbaImage icon);
// Creates the icon on the main thread; the shell keeps it for the life of the process.
Result<void> build_tray_icon(AppHandle app, TrayBuilder builder);

}  // namespace shell
