#include "shell/bridge.h"

#include <array>

#include "base/base64.h"
#include "base/random.h"
#include "shell/json_text.h"

namespace shell {

namespace {

// The strings that came beside the JSON text go where "large" names them: each an argument the
// text left null. `args` is null for a call without arguments (or with bytes instead), which
// can take none. Anything else is a call that does not hold together.
Result<void> place_large(const Json& doc, Json* args, std::vector<std::string>& large) {
    auto names = doc.find("large");
    if (names == doc.end() && large.empty()) return success();
    const Error mismatch{"the call's large arguments do not match it"};
    if (names == doc.end() || !args || !args->is_object() || !names->is_array() ||
        names->size() != large.size())
        return mismatch;
    for (std::size_t i = 0; i < large.size(); ++i) {
        const Json& name = (*names)[i];
        if (!name.is_string()) return mismatch;
        auto slot = args->find(name.get_ref<const std::string&>());
        if (slot == args->end() || !slot->is_null()) return mismatch;
        *slot = std::move(large[i]);
    }
    return success();
}

Result<IpcMessage> read_call(Json& doc, std::string key, std::vector<std::string>& large) {
    auto cmd = doc.find("cmd");
    if (cmd == doc.end() || !cmd->is_string()) return Error{"the call's command name is not a text"};
    IpcMessage msg;
    msg.cmd = cmd->get<std::string>();
    msg.key = std::move(key);
    auto bytes = doc.find("bytes");
    auto args = doc.find("args");
    if (bytes != doc.end() && !bytes->is_string()) return Error{"bytes payload is not text"};
    Json* takes_large = bytes == doc.end() && args != doc.end() ? &*args : nullptr;
    if (auto placed = place_large(doc, takes_large, large); !placed) return placed.error();
    if (bytes != doc.end()) {
        auto decoded = base::base64_decode(bytes->get_ref<const std::string&>());
        if (!decoded) return Error{"bytes payload is not base64"};
        msg.body.is_bytes = true;
        msg.body.bytes = std::move(*decoded);
    } else if (args != doc.end()) {
        // Any JSON value: a command that reads arguments refuses a non-object in its own words.
        msg.body.args = std::move(*args);
    }
    return msg;
}

// A text that cannot be read cannot be asked for its key; but the bridge writes the key as the
// member "key":"<key>", and no one else knows the key, so a text holding that member is the
// bridge's call, to be told why it is refused.
bool holds_key_member(std::string_view text, std::string_view key) {
    if (key.empty()) return false;
    const std::string member = "\"key\":" + dump_json(Json(std::string(key)));
    for (auto at = text.find(member); at != std::string_view::npos; at = text.find(member, at + 1)) {
        const std::size_t end = at + member.size();
        if (end < text.size() && (text[end] == ',' || text[end] == '}')) return true;
    }
    return false;
}

}  // namespace

std::optional<Result<IpcMessage>> parse_ipc_message(std::string_view json_text, std::string_view key,
                                                    std::size_t readable_past_end,
                                                    std::vector<std::string> large) {
    Result<Json> parsed = parse_json(json_text, readable_past_end);
    if (!parsed) {
        if (holds_key_member(json_text, key))
            return Result<IpcMessage>(Error{"the call cannot be read: " + parsed.error_text()});
        return std::nullopt;
    }
    Json& doc = *parsed;
    if (!doc.is_object()) return std::nullopt;
    auto found = doc.find("key");
    if (found == doc.end() || !found->is_string() || found->get_ref<const std::string&>() != key)
        return std::nullopt;
    return read_call(doc, std::string(key), large);
}

bool is_local_origin(std::string_view url, std::string_view scheme) {
    std::string prefix = std::string(scheme) + "://" + std::string(local_host);
    if (url.substr(0, prefix.size()) != prefix) return false;
    std::string_view rest = url.substr(prefix.size());
    // Exactly this host: the next character ends the authority.
    return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

std::string make_invoke_key() {
    static constexpr char z85[] =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    std::array<std::uint8_t, 16> raw{};
    base::random_bytes(raw);
    std::string key;
    for (std::size_t i = 0; i < raw.size(); i += 4) {
        std::uint32_t v = (std::uint32_t(raw[i]) << 24) | (std::uint32_t(raw[i + 1]) << 16) |
                          (std::uint32_t(raw[i + 2]) << 8) | raw[i + 3];
        char chunk[5];
        for (int j = 4; j >= 0; --j) {
            chunk[j] = z85[v % 85];
            v /= 85;
        }
        key.append(chunk, 5);
    }
    return key;
}

}  // namespace shell
