// A toolkit-free backend for unit tests: records window requests, events and tray/shortcut
// calls, and runs posted work on a "main" thread of its own.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/application.h"
#include "shell/shell.h"

namespace brivel::testing {

class FakeBackend : public shell::ToolkitBackend {
  public:
    FakeBackend();
    ~FakeBackend() override;

    bool post_to_main(std::function<void()> fn) override;
    bool on_main_thread() const override { return std::this_thread::get_id() == m_main.get_id(); }

    void show(const std::string& l) override {
        record("show", l);
        m_visible[l] = true;
    }
    void hide(const std::string& l) override {
        record("hide", l);
        m_visible[l] = false;
    }
    void focus(const std::string& l) override { record("focus", l); }
    void minimize(const std::string& l) override { record("minimize", l); }
    void unminimize(const std::string& l) override { record("unminimize", l); }
    void set_fullscreen(const std::string& l, bool on) override {
        record(on ? "fullscreen:on" : "fullscreen:off", l);
    }
    void set_inner_size_physical(const std::string& l, std::uint32_t w, std::uint32_t h) override {
        record("size:" + std::to_string(w) + "x" + std::to_string(h), l);
    }
    bool is_visible(const std::string& l) override {
        record("is_visible", l);
        return m_visible[l];
    }
    void deliver_callback(const std::string& webview, std::uint64_t callback, shell::Json data) override;
    shell::Result<void> register_shortcut(const shell::Shortcut&) override {
        record("register_shortcut", "");
        return shell::success();
    }
    shell::Result<void> unregister_shortcut(const shell::Shortcut&) override {
        record("unregister_shortcut", "");
        return shell::success();
    }
    shell::Result<void> build_tray_icon(shell::TrayBuilder builder) override;
    bool request_exit(int code) override {
        record("exit:" + std::to_string(code), "");
        return !m_loop_gone;
    }
    void release_app_resources() override { record("release", ""); }

    // The start-up steps. The loop runs the ready work on the fake main thread and stops at once.
    void create_web_context() override { record("web_context", ""); }
    shell::Result<void> create_window(const shell::WindowEntry& entry) override;
    void post_ready(std::function<void()> fn) override { m_ready = std::move(fn); }
    int run_loop() override;

    // Runs fn on the fake main thread and waits for it.
    void run_on_main(std::function<void()> fn);
    // Waits until everything posted so far has run.
    void drain();

    // "op label" lines in the order the main thread performed them.
    std::vector<std::string> ops() const;
    struct Delivered {
        std::string webview;
        std::uint64_t callback;
        shell::Json data;
    };
    std::vector<Delivered> delivered() const;
    std::vector<shell::TrayBuilder> trays;

    bool m_loop_gone = false;                              // posting fails once the loop is gone
    int m_failing_posts = 0;                               // this many next posts fail
    std::map<std::string, std::string> m_window_failures;  // label: the error its creation gives
    int m_loop_exit_code = 0;

    void record(const std::string& op, const std::string& label);
    std::map<std::string, bool> m_visible;

  private:
    void loop();

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;
    bool m_stop = false;
    std::vector<std::string> m_ops;
    std::vector<Delivered> m_delivered;
    std::function<void()> m_ready;
    std::thread m_main;
};

// A shell with the fake backend and a "main" and "overlay" window.
// The program's names, as the shell's own tests use them.
shell::ShellIdentity test_identity();

struct FakeApp {
    FakeApp();
    shell::Shell shell{test_identity()};
    FakeBackend backend;
    shell::AppHandle app() { return shell::AppHandle(shell); }
};

}  // namespace brivel::testing
