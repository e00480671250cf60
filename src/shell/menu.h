// Toolkit-neutral tray menu model.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace shell {

// One entry of a tray menu. A separator made by new_separator_item carries no id, text or
// accelerator.
struct MenuItem {
    enum class Kind { item, separator };
    Kind kind = Kind::item;
    std::string id;
    std::string text;
    bool enabled = true;
    std::optional<std::string> accelerator;
};

// The entries, in the order append_menu_item added them.
struct Menu {
    std::vector<MenuItem> items;
};

MenuItem new_menu_item(std::string id, std::string text, bool enabled,
                       std::optional<std::string> accelerator);
MenuItem new_separator_item();
Menu new_menu();
void append_menu_item(Menu& menu, const MenuItem& item);

}  // namespace shell
