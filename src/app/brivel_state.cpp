/*
 * Each method takes m_lock, so the token and user id are set, cleared and read as a pair;
 * signed_in_copy hands out copies only when both are present.
 */
#include "app/brivel_state.h"

namespace brivel::app {

void BrivelState::save_auth(std::string token, std::string user_id) {
    std::lock_guard lock(m_lock);
    m_access_token = std::move(token);
    m_user_id = std::move(user_id);
}

void BrivelState::sign_out() {
    std::lock_guard lock(m_lock);
    m_access_token.reset();
    m_user_id.reset();
}

bool BrivelState::is_authenticated() const {
    std::lock_guard lock(m_lock);
    return m_access_token.has_value();
}

std::optional<SignedInCopy> BrivelState::signed_in_copy() const {
    std::lock_guard lock(m_lock);
    if (!m_access_token || !m_user_id) return std::nullopt;
    return SignedInCopy{*m_access_token, *m_user_id, m_base_url, m_anon_key};
}

}  // namespace brivel::app
