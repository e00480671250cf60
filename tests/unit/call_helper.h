// Calls a command through the real bridge routing and waits for its answer.
#pragma once
#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "app/commands.h"
#include "fake_backend.h"
#include "platform/base_names.h"

namespace brivel::testing {

// NOLINTNEXTLINE(bugprone-exception-escape): the implicit moves are noexcept (nlohmann::json's is)
struct Answer {
    bool ok = false;
    Json value;
    std::string text;  // the serialised answer as the page receives it
};

// Builds the message directly, with the shell's current invoke key, and hands it to route_call, so
// the call takes the bridge's routing but skips text parsing. The promise is held by a shared_ptr
// because the responder closure may outlive this function; whichever thread answers sets the
// value, and the returned future waits for it.
inline std::future<Answer> call_async(shell::Shell& shell, const std::string& name, Json args,
                                      const std::string& window = "main", bool bytes = false,
                                      const std::string& url = "brivel://localhost/index.html") {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    shell::IpcMessage msg;
    msg.cmd = name;
    msg.key = shell.invoke_key();
    // In byte mode the call carries the fixed body {1, 2, 3} and args is dropped.
    if (bytes) {
        msg.body.is_bytes = true;
        msg.body.bytes = {1, 2, 3};
    } else {
        msg.body.args = std::move(args);
    }
    // The window label fills both the window and webview fields; the default URL is a local brivel
    // page.
    shell.route_call(std::move(msg), {window, window, url},
                     shell::Responder([promise](bool ok, const std::string& text) {
                         promise->set_value({ok, Json::parse(text), text});
                     }));
    return future;
}

inline Answer timed_out() {
    return {false, Json("timed out"), "\"timed out\""};
}

// Waits at most 30 seconds. On timeout the promise is still owned by the responder, so a late
// answer is stored without harm and simply never read.
inline Answer call(shell::Shell& shell, const std::string& name, Json args = Json::object(),
                   const std::string& window = "main", bool bytes = false) {
    auto f = call_async(shell, name, std::move(args), window, bytes);
    if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return timed_out();
    return f.get();
}

}  // namespace brivel::testing
