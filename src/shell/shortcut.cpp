/*
 * Registers and unregisters global keyboard shortcuts through the shell's backend, only from its
 * main thread; any other thread gets an error and the backend is not called. id() folds the key's
 * hash and the modifier bits into one number.
 */
#include "shell/shortcut.h"

#include <functional>

#include "shell/shell.h"

namespace shell {

std::uint32_t Shortcut::id() const {
    // The modifier bits go into the top byte: control|shift is 3, so 0x03000000 is XORed into the
    // truncated hash of the key.
    return static_cast<std::uint32_t>(std::hash<std::string>{}(key)) ^ (modifiers << 24);
}

Result<void> register_shortcut(AppHandle app, const Shortcut& shortcut) {
    Backend& backend = app.shell().backend();
    if (!backend.on_main_thread()) return Error{"shortcuts are registered on the main thread"};
    return backend.register_shortcut(shortcut);
}

Result<void> unregister_shortcut(AppHandle app, const Shortcut& shortcut) {
    Backend& backend = app.shell().backend();
    if (!backend.on_main_thread()) return Error{"shortcuts are registered on the main thread"};
    return backend.unregister_shortcut(shortcut);
}

}  // namespace shell
