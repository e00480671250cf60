// A facility that knows its manifest's command names and implements only the ones it is given;
// every other admitted command answers that it is not available in this build.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/facility.h"

namespace shell {

class ManifestFacility : public Facility {
  public:
    using Handler = std::function<void(InvokeRequest&)>;

    ManifestFacility(std::string id, std::map<std::string, Handler> handlers = {});

    const std::string& id() const override { return m_id; }
    bool knows(const std::string& command) const override;
    void handle(const std::string& command, InvokeRequest request,
                const std::vector<GrantEntry>& entries) override;

  private:
    std::string m_id;
    std::map<std::string, Handler> m_handlers;
};

// "<facility>.<command> is not available in this build"
std::string not_available_text(const std::string& facility, const std::string& command);

// The `app` facility: name, version and identifier answer from the application configuration.
std::unique_ptr<Facility> make_app_facility();

}  // namespace shell
