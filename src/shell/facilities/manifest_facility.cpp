/*
 * Implements ManifestFacility: the commands it admits come from the manifest with its id, and what
 * they do comes from a name-to-handler map. The app facility is one of these with three handlers,
 * each answering with a field of the application configuration.
 */
#include "shell/facilities/manifest_facility.h"

#include <algorithm>

#include "shell/facilities/manifests.h"
#include "shell/shell.h"

namespace shell {

ManifestFacility::ManifestFacility(std::string id, std::map<std::string, Handler> handlers)
    : m_id(std::move(id)), m_handlers(std::move(handlers)) {}

bool ManifestFacility::knows(const std::string& command) const {
    // The manifest is looked up by id on every call; an id with no manifest knows no command.
    const FacilityManifest* manifest = find_manifest(m_id);
    return manifest && std::ranges::any_of(manifest->commands,
                                           [&](const ManifestCommand& c) { return c.name == command; });
}

void ManifestFacility::handle(const std::string& command, InvokeRequest request,
                              const std::vector<GrantEntry>&) {
    // handle does not check knows itself. A command with no handler, such as app_hide on the app
    // facility, answers "app.app_hide is not available in this build".
    if (auto h = m_handlers.find(command); h != m_handlers.end()) return h->second(request);
    respond_to_invoke(request, Error{not_available_text(m_id, command)});
}

std::string not_available_text(const std::string& facility, const std::string& command) {
    return facility + "." + command + " is not available in this build";
}

std::unique_ptr<Facility> make_app_facility() {
    // answer turns a field reader into a Handler that reads the shell's configuration at each
    // call, not when the facility is built.
    auto answer = [](auto field) {
        return [field](InvokeRequest& request) {
            const ApplicationConfig& config = request.app.shell().context().config;
            respond_to_invoke(request, Json(field(config)));
        };
    };
    std::map<std::string, ManifestFacility::Handler> handlers{
        {"name", answer([](const ApplicationConfig& c) { return c.product_name; })},
        {"version", answer([](const ApplicationConfig& c) { return c.version; })},
        {"identifier", answer([](const ApplicationConfig& c) { return c.identifier; })},
    };
    return std::make_unique<ManifestFacility>("app", std::move(handlers));
}

}  // namespace shell
