/*
 * Reads typed command arguments from an invoke request and words every failure as "invalid args
 * `key` for command `cmd`: detail". Each read_command_arg specialisation first calls find_arg,
 * which refuses a bytes payload, arguments that are not an object and a missing key. The
 * specialisation then checks the kind of the value. unexpected names a wrong value the way the
 * messages show it, and float_text writes the doubles for it.
 */
#include "shell/command_args.h"

#include <cmath>
#include <cstdio>

namespace shell {

// ("open", "path", "no") gives "invalid args `path` for command `open`: no".
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail) {
    std::string s = "invalid args `";
    s += key;
    s += "` for command `";
    s += command;
    s += "`: ";
    s += detail;
    return s;
}

namespace {

std::string float_text(double v) {
    char buf[64];
    // Whole numbers below 1e16 in size print with one decimal, so 3 gives "3.0" and -2 gives
    // "-2.0".
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e16) {
        std::snprintf(buf, sizeof buf, "%.1f", v);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.17g", v);
    std::string s = buf;
    // Shortest form that reads back the same value.
    for (int prec = 1; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, v);
        if (std::strtod(buf, nullptr) == v) {
            s = buf;
            break;
        }
    }
    // A whole number printed without a point or exponent gets ".0"; "1e+16" keeps its exponent
    // form, and "inf" and "nan" hold an 'n', so they stay as they are.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

// How the JSON reader names a value that has the wrong kind.
std::string unexpected(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
            // Integers and booleans are quoted in backticks, e.g. "integer `-1`"; containers are
            // named only by kind.
            return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float:
            return "floating point `" + float_text(v.get<double>()) + "`";
        case Json::value_t::string:
            // A string shows as its JSON text, with its quotes and escapes.
            return "string " + v.dump();
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

// Finds the argument or gives the missing-key / bytes-payload rejection.
Result<const Json*> find_arg(std::string_view command, std::string_view key, const InvokeRequest& request) {
    std::string k(key);
    // A bytes payload has no keys, so every named read fails on it.
    if (request.body.is_bytes) {
        return Error{invalid_args_text(command, key,
                                       "command " + std::string(command) + " expected a value for key " + k +
                                           " but the IPC call used a bytes payload")};
    }
    const Json& args = request.body.args;
    // Args that are an array, for example, give "invalid type: sequence, expected a map".
    if (!args.is_object())
        return Error{
            invalid_args_text(command, key, "invalid type: " + unexpected(args) + ", expected a map")};
    if (!args.contains(k)) {
        return Error{invalid_args_text(command, key,
                                       "command " + std::string(command) + " missing required key " + k)};
    }
    // The pointer is into request.body.args and is valid only while the request lives.
    return &args.at(k);
}

Result<std::string> as_text(std::string_view command, std::string_view key, const Json& v) {
    if (!v.is_string())
        return Error{
            invalid_args_text(command, key, "invalid type: " + unexpected(v) + ", expected a string")};
    return v.get<std::string>();
}

}  // namespace

template <>
Result<std::string> read_command_arg<std::string>(std::string_view command, std::string_view key,
                                                  const InvokeRequest& request) {
    auto found = find_arg(command, key, request);
    if (!found) return found.error();
    return as_text(command, key, **found);
}

template <>
Result<std::uint32_t> read_command_arg<std::uint32_t>(std::string_view command, std::string_view key,
                                                      const InvokeRequest& request) {
    auto found = find_arg(command, key, request);
    if (!found) return found.error();
    const Json& v = **found;
    // The value may arrive as either integer kind, so both are range-checked to 0..4294967295;
    // 4294967296 gives "invalid value: integer `4294967296`, expected u32".
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n <= 0xFFFFFFFFull) return static_cast<std::uint32_t>(n);
        return Error{invalid_args_text(command, key, "invalid value: " + unexpected(v) + ", expected u32")};
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n >= 0 && n <= 0xFFFFFFFFll) return static_cast<std::uint32_t>(n);
        return Error{invalid_args_text(command, key, "invalid value: " + unexpected(v) + ", expected u32")};
    }
    // Floats are refused even when whole, so 3.0 gives "invalid type: floating point `3.0`,
    // expected u32".
    return Error{invalid_args_text(command, key, "invalid type: " + unexpected(v) + ", expected u32")};
}

template <>
Result<std::vector<std::string>> read_command_arg<std::vector<std::string>>(std::string_view command,
                                                                            std::string_view key,
                                                                            const InvokeRequest& request) {
    auto found = find_arg(command, key, request);
    if (!found) return found.error();
    const Json& v = **found;
    if (!v.is_array())
        return Error{
            invalid_args_text(command, key, "invalid type: " + unexpected(v) + ", expected a sequence")};
    std::vector<std::string> out;
    out.reserve(v.size());
    // The first item that is not a string stops the read, and its error names the argument's key,
    // not the item's index.
    for (const auto& item : v) {
        auto text = as_text(command, key, item);
        if (!text) return text.error();
        out.push_back(std::move(*text));
    }
    return out;
}

}  // namespace shell
