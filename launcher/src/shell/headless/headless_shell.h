// A window shell without a window: page calls arrive as JSON lines on standard input, replies and
// events leave as JSON lines on standard output, log lines go to standard error. It runs the
// launcher's real start-up and dispatcher, for integration tests and for driving the launcher from
// a script.
//
// Input, one object per line: {"id": <integer>, "cmd": "<command>", "args": {…}} ("args" may be
// left out). Output, one object per line, in completion order:
//   {"id": N, "ok": <value>}                   a command's reply
//   {"id": N, "error": {"kind": …, "message": …}}  a command's error
//   {"id": N, "error": "<text>"}               the shell's own error (unknown command, bad argument,
//                                              malformed line, a line over kLineLimit bytes; "id"
//                                              is null when unreadable)
//   {"event": "maj", "payload": <progress>}    an event
//   {"opened": "<address or folder>"}          what the launcher asked to open
// The folder picker answers $VELMORA_HEADLESS_PICK (cancelled when unset or empty); with
// $VELMORA_HEADLESS_PICK_WAIT naming a FIFO, it first waits, on a thread of its own, until a writer
// has opened and closed it. One picker at a time: a pick while one is open is cancelled at once.
// $VELMORA_HEADLESS_START holds input lines run before standard input is read.
// End of input closes the "window": the exit step runs and the process exits 0.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/application.h"
#include "core/launcher_state.h"
#include "platform/standard_input.h"
#include "velmora/base/secret_text.h"

namespace velmora::shell::headless {

// A page call is small: a longer input line is refused with the shell's error and skipped.
inline constexpr std::size_t kLineLimit = 16 * 1024 * 1024;

class HeadlessShell final : public core::Shell {
 public:
  HeadlessShell(std::string app_identifier, core::ShellHooks hooks);

  [[nodiscard]] int run() override;

  core::LauncherState* state() override { return state_.get(); }
  void manage(std::unique_ptr<core::LauncherState> state) override { state_ = std::move(state); }
  Result<std::filesystem::path, std::string> settings_folder() override;
  Result<void, std::string> emit(std::string_view event, std::string payload_json) override;
  common::CommandResult<void> open_address(const std::string& address) override;
  common::CommandResult<void> open_folder(const std::filesystem::path& folder) override;
  void pick_folder(core::FolderPicked picked) override;
  void request_exit(int code) override;

 private:
  void handle_line(std::string_view line);
  // One line on standard output; fails when it cannot be written (the reader has gone).
  Result<void, std::string> write_line(std::string_view line);
  void write_opened(std::string_view what);
  // The shell's own error for a call, `id_json` its id ("null" when it could not be read).
  void refuse(std::string text, std::string_view id_json);
  // Reads one line from standard input; nullopt at its end or when an exit was requested. A line
  // over kLineLimit is answered with the shell's error and skipped, never held whole.
  std::optional<std::string> read_line();

  std::string app_identifier_;
  core::ShellHooks hooks_;
  std::unique_ptr<core::LauncherState> state_;
  std::mutex output_mutex_;
  std::atomic<bool> exit_requested_{false};
  std::atomic<int> exit_code_{0};
  platform::StandardInput input_;
  std::atomic<bool> picker_open_{false};
  // Waits for the picker's FIFO. The next picker's start joins it, long answered by then; the
  // shell itself is never destroyed, so the last one is left to end with the process.
  std::jthread picker_;
  // Input not yet split into lines; a sign-in line holds a password, so its memory is wiped.
  std::basic_string<char, std::char_traits<char>, ZeroingAllocator<char>> pending_;
  std::size_t scanned_ = 0;  // bytes of pending_ already known to hold no line feed
  bool skipping_ = false;    // inside a line over kLineLimit: dropped up to its line feed
};

}  // namespace velmora::shell::headless
