/*
 * Runs the launcher without a window. run() performs setup, replays the start lines, then reads
 * standard input line by line, parsing each as a page call and handing it to the dispatcher.
 * Replies, events and open notices are written as JSON lines. request_exit sets a flag and wakes
 * the blocked reader, so the loop ends and on_exit runs. Input buffers are wiped as lines are
 * taken from them.
 */
#include "shell/headless/headless_shell.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>
#include <system_error>
#include <utility>

#include "core/arguments.h"
#include "core/page_call.h"
#include "platform/paths.h"
#include "velmora/json/json.h"

namespace velmora::shell::headless {

HeadlessShell::HeadlessShell(std::string app_identifier, core::ShellHooks hooks)
    : app_identifier_(std::move(app_identifier)), hooks_(std::move(hooks)) {}

Result<std::filesystem::path, std::string> HeadlessShell::settings_folder() {
  return platform::app_data_folder(app_identifier_);
}

Result<void, std::string> HeadlessShell::write_line(std::string_view line) {
  // The mutex keeps each output line whole when several threads write.
  std::lock_guard lock(output_mutex_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    const int error = errno;
    std::clearerr(stdout);
    return fail(fmt::format("sortie standard inutilisable : {}", std::generic_category().message(error)));
  }
  return {};
}

Result<void, std::string> HeadlessShell::emit(std::string_view event, std::string payload_json) {
  return write_line(core::event_json(event, payload_json));
}

void HeadlessShell::write_opened(std::string_view what) {
  json::Writer writer;
  (void)write_line(writer.begin_object().key("opened").string(what).end_object().text());
}

common::CommandResult<void> HeadlessShell::open_address(const std::string& address) {
  write_opened(address);
  return {};
}

common::CommandResult<void> HeadlessShell::open_folder(const std::filesystem::path& folder) {
  write_opened(folder.native());
  return {};
}

void HeadlessShell::refuse(std::string text, std::string_view id_json) {
  (void)write_line(core::reply_json(core::ShellError{std::move(text)}, id_json));
}

namespace {

std::optional<std::filesystem::path> folder_to_pick() {
  const auto picked = platform::environment("VELMORA_HEADLESS_PICK");
  if (!picked || picked->empty()) {
    return std::nullopt;
  }
  return std::filesystem::path(*picked);
}

}  // namespace

void HeadlessShell::pick_folder(core::FolderPicked picked) {
  // exchange returns the previous value: true means a picker is already open, so this pick is
  // cancelled at once.
  if (picker_open_.exchange(true)) {
    picked(std::nullopt);
    return;
  }
  const auto held = platform::environment("VELMORA_HEADLESS_PICK_WAIT");
  if (!held || held->empty()) {
    // No FIFO: the flag is cleared before the answer, so the callback may itself pick again.
    picker_open_ = false;
    picked(folder_to_pick());
    return;
  }
  // The picker stays open until the writer of this FIFO has come and gone, so that a test can act
  // while the player would still be choosing. The previous picker's thread has answered already.
  picker_ = std::jthread([this, fifo = *held, picked = std::move(picked)] {
    // Opening the FIFO blocks until a writer opens it; ignore then reads until that writer closes
    // it.
    std::ifstream(fifo).ignore(std::numeric_limits<std::streamsize>::max());
    auto folder = folder_to_pick();
    picker_open_ = false;
    picked(std::move(folder));
  });
}

void HeadlessShell::request_exit(int code) {
  exit_code_ = code;
  exit_requested_ = true;
  input_.wake();
}

std::optional<std::string> HeadlessShell::read_line() {
  const auto drop_pending = [this] {
    secure_zero(pending_.data(), pending_.size());
    pending_.clear();
    scanned_ = 0;
  };
  while (!exit_requested_) {
    // Each byte is searched once, however many reads a long line takes.
    if (const auto end = pending_.find('\n', scanned_); end != std::string::npos) {
      // This line feed ends an over-long line: its tail up to the feed is discarded and reading
      // goes on with what follows.
      if (std::exchange(skipping_, false)) {
        pending_.erase(0, end + 1);
        secure_zero(pending_.data() + pending_.size(), end + 1);
        scanned_ = 0;
        continue;
      }
      // With pending_ "ab\ncd", end is 2: the line is "ab", pending_ becomes "cd", and the 3 bytes
      // freed past it are zeroed.
      std::string line(pending_.data(), end);
      pending_.erase(0, end + 1);
      // The erase moved the rest forward: what lay past the new end is a stale copy.
      secure_zero(pending_.data() + pending_.size(), end + 1);
      scanned_ = 0;
      return line;
    }
    // No line feed yet: every byte held is now scanned, so the next search starts at the new data.
    scanned_ = pending_.size();
    if (skipping_) {
      drop_pending();
    } else if (pending_.size() > kLineLimit) {
      refuse(fmt::format("ligne trop longue : plus de {} octets", kLineLimit), "null");
      drop_pending();
      skipping_ = true;
    }
    // Blocks until input is readable, the wait fails, or request_exit wakes it; a wake loops back
    // to the exit check.
    const auto ready = input_.wait();
    if (ready == platform::StandardInput::Wait::Failed) {
      return std::nullopt;
    }
    if (ready == platform::StandardInput::Wait::Woken) {
      continue;
    }
    std::array<char, 65536> buffer;
    const std::size_t n = input_.read(buffer);
    // The guard wipes the stack buffer on every way out of this pass, the returns below included.
    const struct WipeBuffer {
      std::array<char, 65536>& bytes;
      ~WipeBuffer() { secure_zero(bytes.data(), bytes.size()); }
    } wipe_buffer{buffer};
    if (n == 0) {
      // A last line without its line feed still counts, unless it was too long.
      if (!pending_.empty() && !skipping_) {
        std::string line(pending_.data(), pending_.size());
        drop_pending();
        return line;
      }
      drop_pending();
      return std::nullopt;
    }
    pending_.append(buffer.data(), n);
  }
  return std::nullopt;
}

void HeadlessShell::handle_line(std::string_view line) {
  // Blank lines, a lone carriage return included, are ignored without a reply.
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
    return;
  }
  // Every call needs an id; a line that fails to parse is refused with its id when that could be
  // read, else with null.
  auto call = core::read_page_call(line, core::CallId::Required);
  if (!call) {
    refuse(fmt::format("ligne illisible : {}", call.error().reason), call.error().id.value_or("null"));
    return;
  }
  const std::string id = *call->id;
  core::Invocation invocation{std::move(call->command), std::move(call->args), [this, id](core::Reply reply) {
                                (void)write_line(core::reply_json(reply, id));
                              }};
  // The name is copied because the invocation is moved into dispatch; false from dispatch means no
  // such command.
  const std::string name = invocation.command;
  if (!hooks_.dispatch(*this, std::move(invocation))) {
    refuse(core::unknown_command(name).text, id);
  }
}

int HeadlessShell::run() {
  if (auto ready = hooks_.setup(*this); !ready) {
    std::fprintf(stderr, "velmora-headless : échec du démarrage : %s\n", ready.error().c_str());
    return 1;
  }
  // Start lines are split on line feeds; a request_exit from one of them stops the rest.
  if (const auto start = platform::environment("VELMORA_HEADLESS_START")) {
    std::string_view lines(*start);
    while (!lines.empty() && !exit_requested_) {
      const auto end = lines.find('\n');
      handle_line(lines.substr(0, end));
      lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
    }
  }
  while (auto line = read_line()) {
    handle_line(*line);
    // Wipes the whole capacity, since a line may hold a password.
    secure_zero(line->data(), line->capacity());
  }
  hooks_.on_exit(*this);
  return exit_requested_ ? exit_code_.load() : 0;
}

}  // namespace velmora::shell::headless
