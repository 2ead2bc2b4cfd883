// Reading a command's arguments by key: a missing or ill-typed argument is the shell's own error,
// and the command does not run.
#pragma once

#include <string>
#include <string_view>

#include "core/application.h"
#include "velmora/json/json.h"

namespace velmora::core {

[[nodiscard]] Result<bool, ShellError> bool_argument(const json::Value& args, std::string_view command,
                                                     std::string_view key);
[[nodiscard]] Result<std::string, ShellError> text_argument(const json::Value& args, std::string_view command,
                                                            std::string_view key);
// The argument's raw value, for types with their own reading rules.
[[nodiscard]] Result<const json::Value*, ShellError> argument(const json::Value& args,
                                                              std::string_view command, std::string_view key);

[[nodiscard]] ShellError invalid_argument(std::string_view command, std::string_view key,
                                          std::string_view expected);
[[nodiscard]] ShellError unknown_command(std::string_view command);

}  // namespace velmora::core
