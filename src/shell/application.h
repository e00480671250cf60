// Building and running the application: the shell's start-up sequence over a toolkit.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "shell/app_config.h"
#include "shell/backend.h"
#include "shell/base_names.h"
#include "shell/shell.h"

namespace shell {

// The start-up steps only the toolkit can do; the shell runs them in its own order.
class ToolkitBackend : public Backend {
  public:
    // Before the loop: the pages' web context (scheme, data folder, automation).
    virtual void create_web_context() = 0;
    // At the ready event: one configured window with its web view.
    virtual Result<void> create_window(const WindowEntry& entry) = 0;
    // Queues fn as the first work of the loop once it runs.
    virtual void post_ready(std::function<void()> fn) = 0;
    // Runs the loop until it is asked to stop; returns the exit code.
    virtual int run_loop() = 0;
};

// A toolkit: brought up once, then gives its backend.
class Toolkit {
  public:
    virtual ~Toolkit() = default;
    // Creates the event loop on this thread; "cannot open the display" and the like: the toolkit
    // cannot start.
    virtual Result<void> init() = 0;
    // After init. The backend lives until the process ends: the loop's callbacks reach it to the
    // last moment.
    virtual ToolkitBackend& make_backend(Shell& shell, const ApplicationContext& context) = 0;
    // The environment variables the toolkit set in this process for itself (those the user had
    // set are not among them): the programs the process starts get the environment without them.
    virtual std::vector<std::string> own_environment() const { return {}; }
};

// The toolkit of the backend the build picks (BRIVEL_SHELL_BACKEND), which defines it.
Toolkit& system_toolkit();

// Creates the event loop (brings the toolkit up), sets up the core facilities, makes the web
// context, builds the configured tray icon, initialises the enabled facilities in the facility
// list's order, then runs the loop; at its ready event creates the configured windows in order
// and calls the setup step. Returns only with an error of the build; once the loop runs the
// process ends inside it.
Error run_application(Shell& shell, ApplicationContext context, Toolkit& toolkit);

}  // namespace shell
