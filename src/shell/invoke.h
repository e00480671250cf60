// A command request from a page and its one-shot answer channel.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/base_names.h"

namespace shell {

class Shell;

// The application as commands and handlers reach it: its windows, its events.
class AppHandle {
  public:
    explicit AppHandle(Shell& shell) : m_shell(&shell) {}
    Shell& shell() const { return *m_shell; }

  private:
    Shell* m_shell;
};

// The arguments of a call: a JSON object of named arguments, or raw bytes.
struct InvokeBody {
    Json args = Json::object();
    bool is_bytes = false;
    std::vector<std::uint8_t> bytes;
};

// One-shot channel back to the page's pending call. Answering twice is a fault;
// dropping it unanswered leaves the page's call pending (a dropped request).
class Responder {
  public:
    // ok=true: the result; ok=false: the error text as a JSON string. Either way serialised JSON,
    // so the order of members that an answer gives survives to the page.
    using Sink = std::function<void(bool ok, const std::string& json_text)>;

    Responder() = default;
    explicit Responder(Sink sink) : m_sink(std::move(sink)) {}
    Responder(Responder&& other) noexcept : m_sink(std::move(other.m_sink)) { other.m_sink = nullptr; }
    Responder& operator=(Responder&& other) noexcept {
        m_sink = std::move(other.m_sink);
        other.m_sink = nullptr;
        return *this;
    }
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    bool valid() const { return static_cast<bool>(m_sink); }
    void respond(Result<Json> answer);
    void respond_ordered(const OrderedJson& value);

  private:
    Sink m_sink;
};

struct InvokeRequest {
    std::string name;
    InvokeBody body;
    std::string window_label;
    std::string webview_label;
    AppHandle app;
    Responder responder;
};

// Resolves (a value) or rejects (an error text) the page's call, exactly once.
void respond_to_invoke(InvokeRequest& request, Result<Json> answer);
// A result whose members keep the order given.
void respond_to_invoke_ordered(InvokeRequest& request, const OrderedJson& value);

}  // namespace shell
