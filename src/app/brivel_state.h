// The host's one shared state: the backend settings and the signed-in user's token and id.
#pragma once
#include <mutex>
#include <optional>
#include <string>

namespace brivel::app {

// What a backend command takes out of the state: its own copies, so no lock is held across a request.
struct SignedInCopy {
    std::string access_token;
    std::string user_id;
    std::string base_url;
    std::string anon_key;
};

class BrivelState {
  public:
    BrivelState(std::string base_url, std::string anon_key)
        : m_base_url(std::move(base_url)), m_anon_key(std::move(anon_key)) {}

    // Sets both; an empty text is a value like any other (absent is not empty).
    void save_auth(std::string token, std::string user_id);
    void sign_out();
    bool is_authenticated() const;
    // Nothing when either the token or the user id is absent.
    std::optional<SignedInCopy> signed_in_copy() const;

  private:
    const std::string m_base_url;
    const std::string m_anon_key;
    mutable std::mutex m_lock;
    std::optional<std::string> m_access_token;
    std::optional<std::string> m_user_id;
};

}  // namespace brivel::app
