// The permission grant and the check of every call that reaches the bridge.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/base_names.h"

namespace shell {

struct GrantEntry {
    bool local = true;                  // false: remote, with an address pattern
    std::string remote_pattern;         // remote only
    std::vector<std::string> windows;   // window-label globs, matched against the whole label
    std::vector<std::string> webviews;  // web-view-label globs
    std::optional<std::uint64_t> scope;
};

struct FacilityScope {
    std::vector<Json> allow;
    std::vector<Json> deny;
};

struct PermissionGrant {
    std::map<std::string, std::vector<GrantEntry>> allowed;
    std::map<std::string, std::vector<GrantEntry>> denied;
    std::map<std::uint64_t, FacilityScope> command_scopes;
    std::map<std::string, FacilityScope> facility_scopes;
    bool own_command_grant = false;
};

struct CallOrigin {
    bool local = true;
    std::string url;  // the calling page's address
};

struct AclDecision {
    bool allowed = false;
    std::vector<GrantEntry> entries;  // matching entries, handed to the facility
    std::string refusal;              // "Command <name> not allowed by ACL" when refused
};

// Shell file-name globbing (*, ?, [...]) against the whole text, case-sensitive.
bool glob_match(std::string_view pattern, std::string_view text);

AclDecision check_call(const PermissionGrant& grant, std::string_view name, std::string_view window_label,
                       std::string_view webview_label, const CallOrigin& origin);

}  // namespace shell
