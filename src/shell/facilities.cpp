/*
 * Creates the shell's facilities from the manifest table and the shell's enabled list. Core
 * manifests are handled in table order: event and app get their dedicated facilities, and the rest
 * get a ManifestFacility with no handlers. Each enabled entry then gets a ManifestFacility with no
 * handlers, so all of its commands answer as not available.
 */
#include "shell/facilities.h"

#include "shell/event_facility.h"
#include "shell/facilities/manifest_facility.h"
#include "shell/facilities/manifests.h"

namespace shell {

void install_core_facilities(Shell& shell) {
    for (const FacilityManifest& m : facility_manifests()) {
        if (!m.core) continue;
        if (m.id == "event")
            shell.add_facility(make_event_facility());
        else if (m.id == "app")
            shell.add_facility(make_app_facility());
        else
            shell.add_facility(std::make_unique<ManifestFacility>(std::string(m.id)));
    }
}

void install_enabled_facilities(Shell& shell) {
    // The global-shortcut handler stays in its EnabledFacility: the shortcut backend reads it there.
    for (const EnabledFacility& enabled : shell.enabled_facilities())
        shell.add_facility(std::make_unique<ManifestFacility>(enabled.id));
}

void install_facilities(Shell& shell) {
    install_core_facilities(shell);
    install_enabled_facilities(shell);
}

}  // namespace shell
