// get_recent_captures: the user's newest rows, passed on as the service returns them.
#include "app/brivel_state.h"
#include "app/commands.h"
#include "app/credential_headers.h"
#include "app/library_paths.h"
#include "platform/http.h"
#include "shell/command_args.h"
#include "shell/shell.h"

namespace brivel::app {

using shell::read_command_arg;
using shell::respond_to_invoke;

namespace {

Result<Json> list_recent(shell::InvokeRequest& request) {
    static constexpr const char* kCommand = "get_recent_captures";
    auto state = shell::lookup_state<BrivelState>(kCommand, "state", request);
    auto limit = read_command_arg<std::uint32_t>(kCommand, "limit", request);
    if (!limit) return limit.error();

    auto signed_in = state->signed_in_copy();
    if (!signed_in) return Error{"Not authenticated"};

    auto client = platform::new_http_client();
    auto listing = platform::build_request(
        "GET", recent_captures_address(signed_in->base_url, signed_in->user_id, *limit));
    add_credential_headers(listing, *signed_in);
    auto answered = platform::send_request(client, listing);
    if (!answered) return answered.error();

    // Whatever the status: an error object of the service is not an array and so is refused here.
    // Json keeps object members sorted, which is the order the page gets them in.
    return platform::read_json_array(*answered);
}

}  // namespace

void get_recent_captures(shell::InvokeRequest& request) {
    // The HTTP client is released before the answer goes out: nothing of this task still runs
    // once the page has its answer.
    respond_to_invoke(request, list_recent(request));
}

}  // namespace brivel::app
