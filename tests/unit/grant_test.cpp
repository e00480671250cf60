// The compiled-in permission grant, the facilities behind it, and the check of every page call.
#include "config/grant.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "app/brivel_state.h"
#include "app/startup.h"
#include "app/tray_shortcut.h"
#include "brivel/settings.h"
#include "call_helper.h"
#include "shell/facilities.h"
#include "shell/facilities/manifests.h"

namespace brivel::testing {
namespace {

constexpr const char* local_page = "brivel://localhost/index.html";

// The shell as start-up puts it together: the real context, grant, facilities and dispatcher.
struct ProgramShell : FakeApp {
    // A non-null grant_override replaces the context's grant, which lets a case add keys the
    // built-in grant lacks.
    explicit ProgramShell(const shell::PermissionGrant* grant_override = nullptr)
        : context(app::build_application_context(shell::embedded_asset_set())) {
        shell.register_state(std::make_shared<app::BrivelState>("https://backend.test", "anon"));
        app::enable_facilities(shell);
        shell.set_command_dispatcher(app::dispatch_command);
        shell.set_context(&context);
        shell.set_grant(grant_override ? grant_override : context.grant);
        shell::install_facilities(shell);
    }
    // Waits at most 30 seconds; a call that never answers becomes timed_out() rather than hanging
    // the run.
    Answer call_from(const std::string& name, const std::string& window, const std::string& url = local_page,
                     Json args = Json::object()) {
        auto f = call_async(shell, name, std::move(args), window, false, url);
        if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return timed_out();
        return f.get();
    }
    shell::ApplicationContext context;
};

// "plugin:fs|read_file" leaves "fs|read_file" and then "fs"; with no '|' the whole rest is
// returned, and a key shorter than "plugin:" makes substr throw std::out_of_range.
std::string facility_of(const std::string& key) {
    auto rest = key.substr(std::string("plugin:").size());
    return rest.substr(0, rest.find('|'));
}

TEST(FacilityList, StartUpEnablesTheSevenInOrderWithTheShortcutHandlerOnGlobalShortcutOnly) {
    shell::Shell shell(app::shell_identity());
    app::enable_facilities(shell);
    std::vector<std::string> ids;
    for (const shell::EnabledFacility& f : shell.enabled_facilities()) {
        ids.push_back(f.id);
        using Handler = void (*)(shell::AppHandle, const shell::Shortcut&, shell::ShortcutState);
        // target gives a pointer only when the std::function holds a plain function pointer of
        // exactly this type; a lambda or any other callable gives null.
        const Handler* handler = f.shortcut_handler.target<Handler>();
        if (f.id == "global-shortcut") {
            ASSERT_NE(handler, nullptr);
            EXPECT_EQ(*handler, &app::handle_capture_hotkey);
        } else {
            EXPECT_FALSE(f.shortcut_handler) << f.id;
        }
    }
    // The order must match as well as the members.
    EXPECT_EQ(ids, (std::vector<std::string>{"shell", "notification", "clipboard-manager", "http", "fs",
                                             "dialog", "global-shortcut"}));
}

TEST(PermissionGrant, EveryKeyAdmitsLocalPagesOfMainOnly) {
    const shell::PermissionGrant grant = config::make_permission_grant();
    for (const auto& [key, entries] : grant.allowed) {
        // rfind at position 0 returns 0 only when the key begins with "plugin:".
        ASSERT_EQ(key.rfind("plugin:", 0), 0u) << key;
        ASSERT_EQ(entries.size(), 1u) << key;
        const shell::GrantEntry& e = entries[0];
        EXPECT_TRUE(e.local) << key;
        EXPECT_EQ(e.windows, std::vector<std::string>{"main"}) << key;
        EXPECT_TRUE(e.webviews.empty()) << key;
        EXPECT_FALSE(e.scope.has_value()) << key;
    }
    EXPECT_TRUE(grant.allowed.contains("plugin:app|shell_version"));

    EXPECT_TRUE(grant.denied.empty());
    EXPECT_TRUE(grant.command_scopes.empty());
    // fs is the only facility with a scope, and both its allow and deny lists are empty.
    ASSERT_EQ(grant.facility_scopes.size(), 1u);
    ASSERT_TRUE(grant.facility_scopes.contains("fs"));
    EXPECT_TRUE(grant.facility_scopes.at("fs").allow.empty());
    EXPECT_TRUE(grant.facility_scopes.at("fs").deny.empty());
    EXPECT_FALSE(grant.own_command_grant);
}

// The recorded list: every key the facilities know and what a call of it from main answers.
std::map<std::string, std::string> recorded_calls() {
    // Each line is "key answer", split at the first space; blank lines and lines starting with '#'
    // are skipped. A line with no space gives npos, and npos + 1 wraps to 0, so the whole line
    // serves as both key and answer. A later duplicate key overwrites an earlier one, and a
    // missing file gives an empty map, which the caller's ASSERT catches.
    std::map<std::string, std::string> calls;
    std::ifstream in(FACILITY_CALLS_FILE);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        auto space = line.find(' ');
        calls[line.substr(0, space)] = line.substr(space + 1);
    }
    return calls;
}

TEST(PermissionGrant, KeysAndAnswersStayAsRecorded) {
    const auto calls = recorded_calls();
    ASSERT_FALSE(calls.empty()) << FACILITY_CALLS_FILE;

    std::set<std::string> known;
    // Known keys are every manifest command plus each default scope key, written as
    // "plugin:id|name".
    for (const shell::FacilityManifest& m : shell::facility_manifests()) {
        for (const shell::ManifestCommand& c : m.commands)
            known.insert("plugin:" + std::string(m.id) + "|" + std::string(c.name));
        for (auto key : m.default_scope_keys)
            known.insert("plugin:" + std::string(m.id) + "|" + std::string(key));
    }
    std::set<std::string> recorded, recorded_granted, granted;
    for (const auto& [key, answer] : calls) {
        recorded.insert(key);
        // A recorded key counts as granted unless its answer is the ACL refusal text; both sets
        // must then match what the facilities know and what the grant allows.
        if (answer != "Command " + key + " not allowed by ACL") recorded_granted.insert(key);
    }
    for (const auto& [key, entries] : config::make_permission_grant().allowed) granted.insert(key);
    EXPECT_EQ(known, recorded);
    EXPECT_EQ(granted, recorded_granted);

    ProgramShell p;
    for (const auto& [key, answer] : calls) {
        // "answered" marks keys whose call succeeds; every other key must fail with exactly its
        // recorded text.
        if (answer == "answered") continue;
        Answer a = p.call_from(key, "main");
        EXPECT_FALSE(a.ok) << key;
        EXPECT_EQ(a.value, Json(answer)) << key;
    }
}

TEST(PermissionGrant, EveryGrantedCommandIsKnownToItsFacility) {
    // The two fs scope keys are the only granted keys that name no command.
    ProgramShell p;
    for (const auto& [key, entries] : p.context.grant->allowed) {
        auto command = key.substr(key.find('|') + 1);
        shell::Facility* f = p.shell.facility(facility_of(key));
        ASSERT_NE(f, nullptr) << key;
        // These two fs keys are granted but are not commands, so knows must be false for them and
        // true for every other granted key.
        bool scope_key = command == "scope-app-index" || command == "scope-app-recursive";
        EXPECT_EQ(f->knows(command), !scope_key) << key;
    }
}

TEST(PermissionCheck, CallsFromPages) {
    shell::PermissionGrant with_unknown = config::make_permission_grant();
    // A grant for a facility that does not exist lets the call pass the ACL and reach the "plugin
    // nowhere not found" answer.
    with_unknown.allowed["plugin:nowhere|thing"] = {{true, {}, {"main"}, {}, std::nullopt}};
    ProgramShell p(&with_unknown);
    auto refused = [](const std::string& name) { return Json("Command " + name + " not allowed by ACL"); };
    const std::string remote = "https://example.com/";

    struct Case {
        std::string name;
        std::string window;
        std::string url;
        Json args;
        bool ok;
        Json answer;  // null: only the outcome is checked
    };
    const std::vector<Case> cases{
        // Admitted from main.
        {"plugin:event|listen",
         "main",
         local_page,
         {{"event", "snip-complete"}, {"handler", 7}},
         true,
         nullptr},
        {"plugin:event|unlisten",
         "main",
         local_page,
         {{"event", "snip-complete"}, {"eventId", 0}},
         true,
         nullptr},
        {"plugin:app|name", "main", local_page, {}, true, Json("Brivel")},
        {"plugin:app|version", "main", local_page, {}, true, Json(std::string(settings::version))},
        {"plugin:app|identifier", "main", local_page, {}, true, Json("com.torlune.brivel")},
        // Outside the grant.
        {"plugin:fs|write_file", "main", local_page, {}, false, refused("plugin:fs|write_file")},
        {"plugin:shell|execute", "main", local_page, {}, false, refused("plugin:shell|execute")},
        {"plugin:global-shortcut|register",
         "main",
         local_page,
         {},
         false,
         refused("plugin:global-shortcut|register")},
        {"plugin:clipboard-manager|read_text",
         "main",
         local_page,
         {},
         false,
         refused("plugin:clipboard-manager|read_text")},
        {"plugin:window|set_size", "main", local_page, {}, false, refused("plugin:window|set_size")},
        // Only the window labelled exactly main.
        {"plugin:event|listen",
         "Main",
         local_page,
         {{"event", "x"}, {"handler", 1}},
         false,
         refused("plugin:event|listen")},
        {"plugin:event|listen",
         "main2",
         local_page,
         {{"event", "x"}, {"handler", 1}},
         false,
         refused("plugin:event|listen")},
        // A page from another address.
        {"plugin:event|listen",
         "main",
         remote,
         {{"event", "x"}, {"handler", 1}},
         false,
         refused("plugin:event|listen")},
        {"plugin:app|name", "main", remote, {}, false, refused("plugin:app|name")},
        {"is_authenticated", "main", remote, {}, false, refused("is_authenticated")},
        {"sign_out", "main", remote, {}, false, refused("sign_out")},
        // Own commands from a local page reach the dispatcher from any window.
        {"is_authenticated", "overlay", local_page, {}, true, Json(false)},
        {"cancel_region_capture",
         "overlay",
         local_page,
         {},
         false,
         Json("Command cancel_region_capture not found")},
        // Admitted, then unknown to the facility or the shell.
        {"plugin:fs|scope-app-index",
         "main",
         local_page,
         {},
         false,
         Json("Command scope-app-index not found")},
        {"plugin:fs|scope-app-recursive",
         "main",
         local_page,
         {},
         false,
         Json("Command scope-app-recursive not found")},
        {"plugin:nowhere|thing", "main", local_page, {}, false, Json("plugin nowhere not found")},
        // Admitted and known, but not in this build.
        {"plugin:fs|read_file",
         "main",
         local_page,
         {{"path", "/etc/passwd"}},
         false,
         Json("fs.read_file is not available in this build")},
        {"plugin:http|fetch",
         "main",
         local_page,
         {},
         false,
         Json("http.fetch is not available in this build")},
        {"plugin:shell|open",
         "main",
         local_page,
         {{"path", "https://example.com/"}},
         false,
         Json("shell.open is not available in this build")},
        {"plugin:window|internal_toggle_maximize",
         "main",
         local_page,
         {},
         false,
         Json("window.internal_toggle_maximize is not available in this build")},
    };
    for (const auto& c : cases) {
        // A Json built from {} is null, so such cases send an empty object.
        Answer a = p.call_from(c.name, c.window, c.url, c.args.is_null() ? Json::object() : c.args);
        EXPECT_EQ(a.ok, c.ok) << c.name << " from " << c.window << " " << c.url << ": " << a.value;
        if (!c.answer.is_null()) {
            EXPECT_EQ(a.value, c.answer) << c.name << " from " << c.window << " " << c.url;
        }
    }
    // Nothing the refused or unavailable calls did reached a window.
    p.backend.drain();
    EXPECT_TRUE(p.backend.ops().empty());
}

TEST(PermissionCheck, EveryFacilityCommandFromTheOverlayWindowIsRefused) {
    ProgramShell p;
    std::vector<std::string> keys;
    // Every granted key, plus one outside the grant, sent with the same arguments from the overlay
    // page; each grant entry lists only "main", so all of them must get the ACL refusal.
    for (const auto& [key, entries] : p.context.grant->allowed) keys.push_back(key);
    keys.push_back("plugin:fs|write_file");
    for (const auto& key : keys) {
        Answer a = p.call_from(key, "overlay", "brivel://localhost/overlay.html",
                               Json{{"event", "x"}, {"handler", 1}});
        EXPECT_FALSE(a.ok) << key;
        EXPECT_EQ(a.value, Json("Command " + key + " not allowed by ACL")) << key;
    }
}

}  // namespace
}  // namespace brivel::testing
