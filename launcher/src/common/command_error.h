// CommandError: the one error type of the page's commands, with its French display texts and the
// {kind, message} object the page receives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "velmora/base/result.h"
#include "velmora/json/json.h"

namespace velmora::common {

class CommandError {
 public:
  enum class Tag : std::uint8_t {
    InvalidSettings,
    Unreachable,
    UnreadableReply,
    Refused,
    SignedOut,
    NotSignedIn,
    NotUpToDate,
    Launch,
    InstallDir,
  };

  static CommandError invalid_settings(std::string text) { return {Tag::InvalidSettings, std::move(text)}; }
  static CommandError unreachable() { return {Tag::Unreachable, {}}; }
  static CommandError unreadable_reply() { return {Tag::UnreadableReply, {}}; }
  static CommandError refused(std::string text) { return {Tag::Refused, std::move(text)}; }
  static CommandError signed_out(std::string text) { return {Tag::SignedOut, std::move(text)}; }
  static CommandError not_signed_in() { return {Tag::NotSignedIn, {}}; }
  static CommandError not_up_to_date() { return {Tag::NotUpToDate, {}}; }
  static CommandError launch(std::string text) { return {Tag::Launch, std::move(text)}; }
  static CommandError install_dir(std::string text) { return {Tag::InstallDir, std::move(text)}; }

  [[nodiscard]] Tag tag() const { return tag_; }
  // The display text shown to the user.
  [[nodiscard]] std::string message() const;
  // "unreachable", "signedOut" or "error".
  [[nodiscard]] std::string_view kind() const;

  // Writes {"kind": …, "message": …}.
  void serialize(json::Writer& writer) const;
  [[nodiscard]] std::string to_json() const;

  friend bool operator==(const CommandError&, const CommandError&) = default;

 private:
  CommandError(Tag tag, std::string text) : tag_(tag), text_(std::move(text)) {}
  Tag tag_;
  std::string text_;
};

template <typename T>
using CommandResult = Result<T, CommandError>;

}  // namespace velmora::common
