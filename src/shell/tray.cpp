/*
 * Builds notification-area icons. A builder gets an id unique within the process, the caller fills
 * it in, and building hands it to the backend, only on the main thread.
 */
#include "shell/tray.h"

#include <atomic>

#include "shell/process_info.h"
#include "shell/shell.h"

namespace shell {

TrayBuilder new_tray_builder(AppHandle) {
    static std::atomic<unsigned> counter{0};
    TrayBuilder b;
    // Ids look like "4321-0" and then "4321-1". The atomic counter keeps them distinct across
    // threads.
    b.id = std::to_string(current_process_id()) + "-" + std::to_string(counter.fetch_add(1));
    return b;
}

void set_tray_icon(TrayBuilder& builder, RgbaImage icon) {
    builder.icon = icon;
}

Result<void> build_tray_icon(AppHandle app, TrayBuilder builder) {
    Backend& backend = app.shell().backend();
    if (!backend.on_main_thread()) return Error{"tray icons are built on the main thread"};
    return backend.build_tray_icon(std::move(builder));
}

}  // namespace shell
