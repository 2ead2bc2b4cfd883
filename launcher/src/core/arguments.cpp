/*
 * Reads command arguments out of the page's JSON object by key and turns a missing or ill-typed
 * one into a French ShellError naming the command and key. bool_argument and text_argument both
 * build on argument, then check the value's type.
 */
#include "core/arguments.h"

#include <fmt/format.h>

namespace velmora::core {

ShellError invalid_argument(std::string_view command, std::string_view key, std::string_view expected) {
  return {fmt::format("commande {} : argument « {} » invalide, {} attendu", command, key, expected)};
}

ShellError unknown_command(std::string_view command) {
  return {fmt::format("commande inconnue : {}", command)};
}

// Returns a pointer into args, valid only while args lives. Arguments that are not an object, such
// as the null sent when the page gave none, count as missing.
Result<const json::Value*, ShellError> argument(const json::Value& args, std::string_view command,
                                                std::string_view key) {
  if (args.type() == json::Value::Type::Object) {
    // The call was read with each argument given once.
    for (const auto& member : args.object()) {
      if (member.key == key) {
        return &member.value;
      }
    }
  }
  return fail(ShellError{fmt::format("commande {} : argument « {} » manquant", command, key)});
}

// For example, {"full":"oui"} for update gives "commande update : argument « full » invalide, un
// booléen attendu".
Result<bool, ShellError> bool_argument(const json::Value& args, std::string_view command,
                                       std::string_view key) {
  auto value = argument(args, command, key);
  if (!value) {
    return fail(value.error());
  }
  if ((*value)->type() != json::Value::Type::Bool) {
    return fail(invalid_argument(command, key, "un booléen"));
  }
  return (*value)->boolean();
}

Result<std::string, ShellError> text_argument(const json::Value& args, std::string_view command,
                                              std::string_view key) {
  auto value = argument(args, command, key);
  if (!value) {
    return fail(value.error());
  }
  if ((*value)->type() != json::Value::Type::String) {
    return fail(invalid_argument(command, key, "un texte"));
  }
  // Returns a copy of the string, so the value stays usable after args is wiped.
  return (*value)->string();
}

}  // namespace velmora::core
