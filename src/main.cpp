// The composition root: the backend's toolkit, the platform's screen source and the system
// launcher, handed to the program. The build's choice of backend decides what each of them is.
#include <cstdlib>

#include "app/startup.h"
#include "platform/launcher.h"
#include "platform/screen.h"

int main(int argc, char** argv) {
    using namespace brivel;
    // Tests put a launcher of their own here.
    const char* program = std::getenv("BRIVEL_LAUNCHER");
    shell::Toolkit& toolkit = shell::system_toolkit();
    // What the toolkit set in the environment for itself is not passed on to the launcher.
    static const platform::Launcher launcher(
        program && *program ? program : platform::default_launcher_program, toolkit.own_environment());
    app::start_application(argc, argv, {platform::system_screen_source(), launcher}, toolkit);
}
