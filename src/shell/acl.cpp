/*
 * Decides whether a page may call a command by matching grant entries against the call's origin,
 * window label and web-view label with shell-style globs. check_call looks at the command's denied
 * entries first, and one match refuses the call. Otherwise it collects every matching allowed
 * entry, and the call is allowed only if at least one entry matched. The refusal text is set at
 * the start and cleared only when the call is allowed.
 */
#include "shell/acl.h"

namespace shell {

namespace {

// Bracket expression at pattern[i] ('['); sets `matched` and returns the index after ']',
// or npos when the bracket is not closed (then '[' is literal).
std::size_t match_bracket(std::string_view p, std::size_t i, char c, bool& matched) {
    std::size_t j = i + 1;
    bool negate = false;
    if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
        negate = true;
        ++j;
    }
    bool any = false;
    bool first = true;
    for (; j < p.size(); ++j) {
        // A ']' straight after '[' (or after '!' or '^') is a member, not the close, so '[]a]'
        // holds ']' and 'a'.
        if (p[j] == ']' && !first) {
            matched = any != negate;
            return j + 1;
        }
        first = false;
        char lo = p[j], hi = p[j];
        // A range needs a character after '-' that is not ']': in '[a-]' the '-' is a plain
        // member.
        if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
            hi = p[j + 2];
            j += 2;
        }
        if (c >= lo && c <= hi) any = true;
    }
    return std::string_view::npos;
}

bool glob_at(std::string_view p, std::size_t pi, std::string_view t, std::size_t ti) {
    while (pi < p.size()) {
        char pc = p[pi];
        // Runs of stars collapse into one; the loop then tries every split of the rest of the
        // text, up to and including the empty tail at t.size().
        if (pc == '*') {
            while (pi < p.size() && p[pi] == '*') ++pi;
            if (pi == p.size()) return true;
            for (std::size_t k = ti; k <= t.size(); ++k)
                if (glob_at(p, pi, t, k)) return true;
            return false;
        }
        // Past here each pattern character must consume one text character, so running out of text
        // fails.
        if (ti == t.size()) return false;
        if (pc == '?') {
            ++pi;
            ++ti;
            continue;
        }
        if (pc == '[') {
            bool matched = false;
            // An unclosed bracket falls through to the literal comparison below, so '[' must then
            // equal the text character.
            std::size_t next = match_bracket(p, pi, t[ti], matched);
            if (next != std::string_view::npos) {
                if (!matched) return false;
                pi = next;
                ++ti;
                continue;
            }
        }
        // A trailing backslash has nothing to escape and matches a backslash in the text.
        if (pc == '\\' && pi + 1 < p.size()) pc = p[++pi];
        if (pc != t[ti]) return false;
        ++pi;
        ++ti;
    }
    return ti == t.size();
}

bool entry_matches(const GrantEntry& e, std::string_view window_label, std::string_view webview_label,
                   const CallOrigin& origin) {
    // Local entries match only local calls and remote entries only remote ones; a remote entry
    // also needs its pattern to match the whole page address.
    if (e.local != origin.local) return false;
    if (!e.local && !glob_match(e.remote_pattern, origin.url)) return false;
    // Web-view globs are tried before window globs; one match in either list is enough.
    for (const auto& p : e.webviews)
        if (glob_match(p, webview_label)) return true;
    for (const auto& p : e.windows)
        if (glob_match(p, window_label)) return true;
    return false;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
    return glob_at(pattern, 0, text, 0);
}

// Returns the decision, with the matching allowed entries kept in d.entries.
AclDecision check_call(const PermissionGrant& grant, std::string_view name, std::string_view window_label,
                       std::string_view webview_label, const CallOrigin& origin) {
    AclDecision d;
    d.refusal = "Command " + std::string(name) + " not allowed by ACL";
    std::string key(name);
    if (auto denied = grant.denied.find(key); denied != grant.denied.end()) {
        for (const auto& e : denied->second)
            if (entry_matches(e, window_label, webview_label, origin)) return d;
    }
    if (auto allowed = grant.allowed.find(key); allowed != grant.allowed.end()) {
        for (const auto& e : allowed->second)
            if (entry_matches(e, window_label, webview_label, origin)) d.entries.push_back(e);
    }
    d.allowed = !d.entries.empty();
    if (d.allowed) d.refusal.clear();
    return d;
}

}  // namespace shell
