// The eleven commands the page can call, and the dispatcher that starts them as tasks.
#pragma once
#include "shell/invoke.h"

namespace brivel::app {

// Main thread: starts the named command as a task of its own and answers true, or answers false
// for a name it does not know. Reads no argument, touches no state, never waits.
bool dispatch_command(shell::InvokeRequest& request);

// Task bodies: each reads its arguments, works and answers exactly once.
void save_auth(shell::InvokeRequest& request);
void is_authenticated(shell::InvokeRequest& request);
void sign_out(shell::InvokeRequest& request);
void upload_capture(shell::InvokeRequest& request);
void get_recent_captures(shell::InvokeRequest& request);
void trigger_snip(shell::InvokeRequest& request);
void toggle_window(shell::InvokeRequest& request);
void resize_window(shell::InvokeRequest& request);
void enter_fullscreen(shell::InvokeRequest& request);
void exit_fullscreen(shell::InvokeRequest& request);
void open_dashboard(shell::InvokeRequest& request);

}  // namespace brivel::app
