// What the composition root hands the program: its screen source and its launcher. Registered as
// shared state, so commands and the tray reach them through the shell.
#pragma once
#include "platform/launcher.h"
#include "platform/screen.h"

namespace brivel::app {

struct AppServices {
    platform::ScreenSource& screen;
    const platform::Launcher& launcher;
};

}  // namespace brivel::app
