// The local development backend as a child process of the test binary, and its control API.
#pragma once
#include <sys/types.h>

#include <string>

#include "platform/base_names.h"

namespace brivel::testing {

class DevBackend {
  public:
    // Starts `node tools/dev-backend/index.js` on free ports with a fresh data folder and waits
    // for its READY line. Faults when it does not come up.
    DevBackend();
    ~DevBackend();
    DevBackend(const DevBackend&) = delete;
    DevBackend& operator=(const DevBackend&) = delete;

    const std::string& url() const { return m_url; }
    const std::string& control() const { return m_control; }

    void inject(const Json& rule);
    void reset();
    Json requests();
    Json rows(const std::string& user_id = "");
    Json objects();
    // A fresh confirmed user: {id, email}.
    Json create_user(const std::string& email, const std::string& password);
    // A token response for the user; ttl in seconds (negative: already expired).
    Json token_for(const std::string& email, int ttl = 3600);

  private:
    Json control_call(const std::string& method, const std::string& path, const Json* body);

    pid_t m_pid = -1;
    std::string m_data_dir;
    std::string m_url;
    std::string m_control;
};

// The one backend of this test binary, started on first use and stopped at exit.
DevBackend& dev_backend();

}  // namespace brivel::testing
