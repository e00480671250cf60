// The bridge core: what a page's call carries and how the shell routes it.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/invoke.h"

namespace shell {

// The host under which the shell serves the embedded pages (the scheme is the application's).
inline constexpr std::string_view local_host = "localhost";

struct IpcMessage {
    std::string cmd;
    InvokeBody body;
    std::string key;
};

// The page's message as JSON text, as the bridge writes it: {"cmd": any, "key": text, "args": any
// JSON value} or {"cmd", "key", "bytes": base64 text}. nullopt when it is not the bridge's, having
// no `key` (the current invoke key): such a message is never answered. Otherwise the call, or
// the refusal the caller answers with; a text that cannot be read is refused too, when the key
// stands in it as the bridge writes it.
// Long texts may come beside the JSON text, in `large`: the message then names, in "large", the
// arguments (left null in the text) that take them, in their order.
std::optional<Result<IpcMessage>> parse_ipc_message(std::string_view json_text, std::string_view key,
                                                    std::size_t readable_past_end = 0,
                                                    std::vector<std::string> large = {});

// Local: a page the shell serves from the embedded pages (<scheme>://localhost/...).
bool is_local_origin(std::string_view page_url, std::string_view scheme);

struct CallerInfo {
    std::string window_label;
    std::string webview_label;
    std::string page_url;
};

// 16 bytes of the system's random source written as 20 characters (Z85).
std::string make_invoke_key();

}  // namespace shell
