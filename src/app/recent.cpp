// get_recent_captures: the user's newest rows, passed on as the service returns them.
#include "app/brivel_state.h"
#include "app/commands.h"
#include "app/library_paths.h"
#include "platform/http.h"
#include "shell/command_args.h"

namespace brivel::app {

using shell::read_command_arg;
using shell::respond_to_invoke;

void get_recent_captures(shell::InvokeRequest& request) {
    static constexpr const char* kCommand = "get_recent_captures";
    auto state = shell::lookup_state<BrivelState>(kCommand, "state", request);
    auto limit = read_command_arg<std::uint32_t>(kCommand, "limit", request);
    if (!limit) return respond_to_invoke(request, limit.error());

    auto signed_in = state->signed_in_copy();
    if (!signed_in) return respond_to_invoke(request, Error{"Not authenticated"});

    auto client = platform::new_http_client();
    auto listing = platform::build_request(
        "GET", recent_captures_address(signed_in->base_url, signed_in->user_id, *limit));
    platform::add_authorization_header(listing, "Bearer " + signed_in->access_token);
    platform::add_apikey_header(listing, signed_in->anon_key);
    auto answered = platform::send_request(client, listing);
    if (!answered) return respond_to_invoke(request, answered.error());

    // Whatever the status: an error object of the service is not an array and so is refused here.
    // Json keeps object members sorted, which is the order the page gets them in.
    respond_to_invoke(request, platform::read_json_array(*answered));
}

}  // namespace brivel::app
