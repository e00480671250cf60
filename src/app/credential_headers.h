// The signed-in user's credentials on a backend request.
#pragma once
#include <initializer_list>
#include <string_view>
#include <utility>

#include "app/brivel_state.h"
#include "platform/http.h"

namespace brivel::app {

using HeaderPair = std::pair<std::string_view, std::string_view>;

// "Authorization" with the access token as bearer, then `between`, then "apikey" with the
// anonymous key: the storage upload names its content type between the two.
void add_credential_headers(platform::HttpRequest& request, const SignedInCopy& signed_in,
                            std::initializer_list<HeaderPair> between = {});

}  // namespace brivel::app
