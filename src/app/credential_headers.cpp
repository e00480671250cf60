/*
 * Adds the signed-in user's credentials to a backend request: the bearer Authorization header
 * first, any caller-given headers next, and the apikey header last.
 */
#include "app/credential_headers.h"

namespace brivel::app {

void add_credential_headers(platform::HttpRequest& request, const SignedInCopy& signed_in,
                            std::initializer_list<HeaderPair> between) {
    platform::add_authorization_header(request, "Bearer " + signed_in.access_token);
    for (const auto& [name, value] : between) platform::add_header(request, name, value);
    platform::add_apikey_header(request, signed_in.anon_key);
}

}  // namespace brivel::app
