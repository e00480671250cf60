// System-wide keyboard shortcuts.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "shell/invoke.h"

namespace shell {

struct Shortcut {
    // These are bit flags combined with |: control and alt together give modifiers 5.
    enum Modifier : std::uint32_t { control = 1, shift = 2, alt = 4, super = 8 };
    std::uint32_t modifiers = 0;
    std::string key;           // e.g. "X"
    std::uint32_t id() const;  // the facility's identifier of the combination
    // Equality uses only modifiers and key, and the key comparison is case-sensitive, so "x" and
    // "X" are different shortcuts.
    bool operator==(const Shortcut& other) const { return modifiers == other.modifiers && key == other.key; }
};

enum class ShortcutState { pressed, released };

using ShortcutHandler = std::function<void(AppHandle, const Shortcut&, ShortcutState)>;

Result<void> register_shortcut(AppHandle app, const Shortcut& shortcut);
Result<void> unregister_shortcut(AppHandle app, const Shortcut& shortcut);

}  // namespace shell
