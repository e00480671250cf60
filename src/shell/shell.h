// The backend-neutral application shell: state registry, facility list, window and event
// registries, the bridge's routing, and the hooks start-up hands over.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/acl.h"
#include "shell/app_config.h"
#include "shell/backend.h"
#include "shell/bridge.h"
#include "shell/events.h"
#include "shell/facility.h"
#include "shell/state_registry.h"

namespace shell {

class Shell {
  public:
    using SetupStep = std::function<Result<void>(AppHandle)>;
    // Returns whether it took the request; when not, the shell rejects the call.
    using CommandDispatcher = std::function<bool(InvokeRequest&)>;
    // Opens an address outside the app (the default browser); may block until the launcher ends.
    using ExternalOpener = std::function<void(const std::string& address)>;

    // A fresh invoke key for the pages of this run.
    explicit Shell(ShellIdentity identity);
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    const std::string& invoke_key() const { return m_invoke_key; }
    // Injected at document start into every page, before any page script: the backend-neutral
    // bridge joined with the backend's transport, under the application's names, with the key.
    std::string bridge_script(std::string_view transport) const;
    const ShellIdentity& identity() const { return m_identity; }
    // A page-side script with the identity's names in place of its placeholders.
    std::string page_script(std::string_view raw) const;

    template <class T>
    void register_state(std::shared_ptr<T> state) {
        m_states.register_state(std::move(state));
    }
    template <class T>
    std::shared_ptr<T> lookup_state() const {
        return m_states.lookup_state<T>();
    }

    void enable_facility(EnabledFacility facility) { m_enabled.push_back(std::move(facility)); }
    const std::vector<EnabledFacility>& enabled_facilities() const { return m_enabled; }
    void set_setup_step(SetupStep step) { m_setup = std::move(step); }
    const SetupStep& setup_step() const { return m_setup; }
    void set_command_dispatcher(CommandDispatcher dispatcher) { m_dispatcher = std::move(dispatcher); }
    void set_external_opener(ExternalOpener opener) { m_opener = std::move(opener); }
    // Hands the address to the opener on a task of its own, so the caller never waits for it.
    void open_external(std::string address) const;

    // Wiring done by run_application.
    void attach_backend(Backend& backend) { m_backend = &backend; }
    Backend& backend() const;
    void set_grant(const PermissionGrant* grant) { m_grant = grant; }
    // The application context, once run_application has it; read-only afterwards.
    void set_context(const ApplicationContext* context) { m_context = context; }
    const ApplicationContext& context() const;
    void add_facility(std::unique_ptr<Facility> facility);
    Facility* facility(std::string_view id) const;
    // The handler the global-shortcut facility was enabled with (empty when none).
    ShortcutHandler shortcut_handler() const;

    void window_created(std::string label, std::vector<std::string> webview_labels);
    void window_destroyed(const std::string& label);
    // A web view started a new document: the old document's listeners go with it.
    void document_replaced(const std::string& webview_label);
    // The window hosting this web view, when all of its web views carry the window's label.
    std::optional<std::string> window_of_webview(std::string_view webview_label) const;

    EventRegistry& events() { return m_events; }

    // The process's command line (the backend reads its testing flags from it).
    void set_args(std::vector<std::string> args) { m_args = std::move(args); }
    const std::vector<std::string>& args() const { return m_args; }

    // Main thread: one message from a page. A request without the current key is dropped.
    // `readable_past_end` as parse_json takes it; `large` as parse_ipc_message takes it.
    void handle_ipc(std::string_view message_json, const CallerInfo& caller, Responder responder,
                    std::size_t readable_past_end = 0, std::vector<std::string> large = {});
    // The routing after parsing and the key check.
    void route_call(IpcMessage message, const CallerInfo& caller, Responder responder);

  private:
    ShellIdentity m_identity;
    std::string m_invoke_key;
    StateRegistry m_states;
    std::vector<EnabledFacility> m_enabled;
    SetupStep m_setup;
    CommandDispatcher m_dispatcher;
    ExternalOpener m_opener;
    Backend* m_backend = nullptr;
    const PermissionGrant* m_grant = nullptr;
    const ApplicationContext* m_context = nullptr;
    std::vector<std::unique_ptr<Facility>> m_facilities;
    EventRegistry m_events;
    std::vector<std::string> m_args;

    struct WindowRecord {
        std::string label;
        std::vector<std::string> webviews;
    };
    mutable std::mutex m_windows_mutex;
    std::vector<WindowRecord> m_windows;
};

// The registered state of type T for a command's argument `key`; start-up registers it before any
// page exists, so its absence is a fault.
template <class T>
std::shared_ptr<T> lookup_state(std::string_view command, std::string_view key,
                                const InvokeRequest& request) {
    auto state = request.app.shell().lookup_state<T>();
    if (!state)
        fault("state not managed for field `" + std::string(key) + "` on command `" + std::string(command) +
              "`");
    return state;
}

// The page-side bridge script (embedded at build time), with the key and transport placeholders.
std::string_view bridge_internals_script();
// The shell's global script object and its facility extensions, in injection order.
std::vector<std::string_view> global_scripts();

// Exit request for the event loop; false when it cannot be queued.
bool post_to_event_loop_exit(AppHandle app, int code);
void release_app_resources(AppHandle app);
[[noreturn]] void exit_process(int code);

}  // namespace shell
