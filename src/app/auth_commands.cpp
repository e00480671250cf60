// save_auth, is_authenticated, sign_out: the page hands the host its sign-in and takes it back.
#include "app/brivel_state.h"
#include "app/commands.h"
#include "platform/base_names.h"
#include "shell/command_args.h"
#include "shell/shell.h"

namespace brivel::app {

using shell::read_command_arg;
using shell::respond_to_invoke;

// Both arguments must read. A bad token answers with its error before userId is read, and on
// either error the state is left as it was; otherwise the call answers true.
void save_auth(shell::InvokeRequest& request) {
    auto state = shell::lookup_state<BrivelState>("save_auth", "state", request);
    auto token = read_command_arg<std::string>("save_auth", "token", request);
    if (!token) return respond_to_invoke(request, token.error());
    auto user_id = read_command_arg<std::string>("save_auth", "userId", request);
    if (!user_id) return respond_to_invoke(request, user_id.error());
    state->save_auth(std::move(*token), std::move(*user_id));
    respond_to_invoke(request, Json(true));
}

// Reports only whether a token is held.
void is_authenticated(shell::InvokeRequest& request) {
    auto state = shell::lookup_state<BrivelState>("is_authenticated", "state", request);
    respond_to_invoke(request, Json(state->is_authenticated()));
}

// Answers true even when nobody was signed in.
void sign_out(shell::InvokeRequest& request) {
    auto state = shell::lookup_state<BrivelState>("sign_out", "state", request);
    state->sign_out();
    respond_to_invoke(request, Json(true));
}

}  // namespace brivel::app
