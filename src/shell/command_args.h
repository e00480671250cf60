// Readers for a command's named arguments, with the shell's rejection texts.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/invoke.h"

namespace shell {

// Kinds: std::string (text), std::uint32_t, std::vector<std::string> (list of texts).
template <class T>
Result<T> read_command_arg(std::string_view command, std::string_view key, const InvokeRequest& request);

template <>
Result<std::string> read_command_arg<std::string>(std::string_view, std::string_view, const InvokeRequest&);
template <>
Result<std::uint32_t> read_command_arg<std::uint32_t>(std::string_view, std::string_view,
                                                      const InvokeRequest&);
template <>
Result<std::vector<std::string>> read_command_arg<std::vector<std::string>>(std::string_view,
                                                                            std::string_view,
                                                                            const InvokeRequest&);

// "invalid args `key` for command `command`: " + detail
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail);

}  // namespace shell
