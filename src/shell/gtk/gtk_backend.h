// The Linux backend: GTK3 windows hosting WebKitGTK views, GtkStatusIcon tray icons and an X11
// global shortcut, all driven from the GTK main loop on the process's main thread.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/application.h"
#include "shell/gtk/gobject_holder.h"
#include "shell/shell.h"

namespace shell {
// The page bridge's WebKit transport (embedded at build time), an expression the shell joins into
// its bridge script.
std::string_view webkit_bridge_transport();
}  // namespace shell

namespace shell::gtk {

class TrayIcon;
class X11Shortcuts;

struct WindowRecord {
    class GtkBackend* backend = nullptr;
    std::string label;
    GtkWindow* window = nullptr;  // owned by GTK as a toplevel; cleared on destroy
    WebKitWebView* view = nullptr;
    GObjectHolder<WebKitUserContentManager> content;
    std::optional<std::pair<int, int>> kept_position;  // where it was when last hidden
};

class GtkBackend final : public ToolkitBackend {
  public:
    GtkBackend(Shell& shell, const ApplicationContext& context);
    ~GtkBackend() override;

    const ApplicationContext& context() const { return m_context; }
    Shell& shell() { return m_shell; }
    bool automation() const { return m_automation; }

    // ToolkitBackend
    void create_web_context() override;
    Result<void> create_window(const WindowEntry& entry) override;
    void post_ready(std::function<void()> fn) override;
    int run_loop() override;

    // Backend
    bool post_to_main(std::function<void()> fn) override;
    bool on_main_thread() const override { return std::this_thread::get_id() == m_main_thread; }
    void show(const std::string& label) override;
    void hide(const std::string& label) override;
    void focus(const std::string& label) override;
    void minimize(const std::string& label) override;
    void unminimize(const std::string& label) override;
    void set_fullscreen(const std::string& label, bool on) override;
    void set_inner_size_physical(const std::string& label, std::uint32_t width,
                                 std::uint32_t height) override;
    bool is_visible(const std::string& label) override;
    void deliver_callback(const std::string& webview_label, std::uint64_t callback_id, Json data) override;
    Result<void> register_shortcut(const Shortcut& shortcut) override;
    Result<void> unregister_shortcut(const Shortcut& shortcut) override;
    Result<void> build_tray_icon(TrayBuilder builder) override;
    bool request_exit(int code) override;
    void release_app_resources() override;

    // Web-view plumbing (web_view.cpp).
    void on_script_message(WindowRecord& record, JSCValue* value, WebKitScriptMessageReply* reply);
    // Main thread only, as is everything that touches the reply or the context.
    void send_reply(WebKitScriptMessageReply* reply, const std::string& answer_json);
    // A reply whose request was dropped: held, never answered, so the page's call stays pending.
    // Main thread only.
    void keep_unanswered(WebKitScriptMessageReply* reply);
    void on_window_destroyed(WindowRecord* record);
    WebKitWebView* main_view() const;
    // The first view's first paint (its time when the page reported one): the deferred page
    // loads of the other views go now.
    void on_first_paint(const std::string& label, std::optional<double> at_ms);

  private:
    WindowRecord* find(const std::string& label) const;
    WebKitWebView* create_web_view(const WindowEntry& entry, WindowRecord& record);
    void watch_first_paint(WebKitWebView* view, const std::string& label);
    void load_page(WebKitWebView* view, const std::string& label, const std::string& page);

    Shell& m_shell;
    const ApplicationContext& m_context;
    std::thread::id m_main_thread;
    std::atomic<bool> m_loop_alive{false};
    std::atomic<int> m_exit_code{0};
    bool m_automation = false;
    bool m_released = false;

    GObjectHolder<WebKitWebContext> m_web_context;
    std::vector<std::unique_ptr<WindowRecord>> m_windows;
    std::vector<std::unique_ptr<TrayIcon>> m_tray_icons;
    std::unique_ptr<X11Shortcuts> m_shortcuts;

    // Until the first view has painted, the other views' pages wait their turn.
    bool m_first_paint_seen = false;
    std::vector<std::pair<std::string, std::string>> m_deferred_loads;  // label, page

    std::deque<WebKitScriptMessageReply*> m_unanswered;  // main thread only
};

}  // namespace shell::gtk
