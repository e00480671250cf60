// The composition root: the platform's X11 screen source, the system launcher and the GTK toolkit,
// handed to the program.
#include <cstdlib>

#include "app/startup.h"
#include "platform/launcher.h"
#include "platform/screen.h"
#include "shell/gtk/toolkit.h"

int main(int argc, char** argv) {
    using namespace brivel;
    // Tests put a launcher of their own here.
    const char* program = std::getenv("BRIVEL_LAUNCHER");
    static const platform::Launcher launcher(program && *program ? program
                                                                 : platform::default_launcher_program);
    static shell::gtk::GtkToolkit toolkit;
    app::start_application(argc, argv, {platform::system_screen_source(), launcher}, toolkit);
}
