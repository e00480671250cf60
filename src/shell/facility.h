// The shell's facilities ("plugin:<id>|<command>"), core and enabled.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/invoke.h"
#include "shell/shortcut.h"

namespace shell {

struct GrantEntry;

class Facility {
  public:
    virtual ~Facility() = default;
    virtual const std::string& id() const = 0;
    virtual bool knows(const std::string& command) const = 0;
    // Called on the main thread with an admitted call; answers through the request's responder.
    virtual void handle(const std::string& command, InvokeRequest request,
                        const std::vector<GrantEntry>& entries) = 0;
};

// What start-up asks for; the shell turns it into a Facility.
struct EnabledFacility {
    std::string id;
    ShortcutHandler shortcut_handler;  // global-shortcut only
};

}  // namespace shell
