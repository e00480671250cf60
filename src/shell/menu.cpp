/*
 * Small builders for the tray menu model. Separators get an empty id and text, stay enabled and
 * carry no accelerator.
 */
#include "shell/menu.h"

namespace shell {

MenuItem new_menu_item(std::string id, std::string text, bool enabled,
                       std::optional<std::string> accelerator) {
    return MenuItem{MenuItem::Kind::item, std::move(id), std::move(text), enabled, std::move(accelerator)};
}

MenuItem new_separator_item() {
    return MenuItem{MenuItem::Kind::separator, {}, {}, true, std::nullopt};
}

Menu new_menu() {
    return Menu{};
}

void append_menu_item(Menu& menu, const MenuItem& item) {
    // Stores a copy at the end, so items appear in the order of the calls.
    menu.items.push_back(item);
}

}  // namespace shell
