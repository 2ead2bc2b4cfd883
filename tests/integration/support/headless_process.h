// Drives a real velmora-headless process through its standard streams, as the page would.
// Standard error (the log) goes to a file the test can read. Killed and reaped on destruction.
// Use from the test's own thread.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "velmora/base/result.h"
#include "velmora/base/unique_fd.h"
#include "velmora/json/json.h"

namespace velmora::testing {

struct HeadlessOptions {
  std::filesystem::path program;  // default: velmora-headless in the build's bin folder
  std::vector<std::string> arguments;
  // Variables set (or, with nullopt, removed) on top of the test's environment.
  std::map<std::string, std::optional<std::string>> environment;
  std::filesystem::path log_file;  // standard error; required
};

class HeadlessProcess {
 public:
  [[nodiscard]] static Result<HeadlessProcess, std::string> start(HeadlessOptions options);
  HeadlessProcess(HeadlessProcess&&) noexcept;
  HeadlessProcess& operator=(HeadlessProcess&&) = delete;
  HeadlessProcess(const HeadlessProcess&) = delete;
  HeadlessProcess& operator=(const HeadlessProcess&) = delete;
  ~HeadlessProcess();

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Writes one input line (a line feed is added).
  void send(std::string_view line);
  // {"id":id,"cmd":command,"args":args_json}.
  void call(int id, std::string_view command, std::string_view args_json = "");
  // Closes standard input: the window closes.
  void close_input();
  // Stops reading standard output: the launcher's writes to it fail from then on.
  void close_output();

  // The next output line, parsed; nullopt at end of output or after `limit`.
  [[nodiscard]] std::optional<json::Value> next(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Reads until the reply with this id; every line read on the way is kept in seen().
  [[nodiscard]] std::optional<json::Value> reply(int id,
                                                 std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Every output line read so far, as text.
  [[nodiscard]] const std::vector<std::string>& seen() const { return seen_; }

  // Waits for the process to end; nullopt after `limit` (it is then still running).
  [[nodiscard]] std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Ends the process at once (SIGKILL) and reaps it.
  void kill();
  [[nodiscard]] std::string log() const;

 private:
  HeadlessProcess() = default;
  pid_t pid_ = -1;
  UniqueFd in_;
  UniqueFd out_;
  std::string pending_;
  std::vector<std::string> seen_;
  std::filesystem::path log_file_;
  std::optional<int> status_;
};

// Member `key` of an object value, or nullptr.
[[nodiscard]] const json::Value* member(const json::Value& object, std::string_view key);

}  // namespace velmora::testing
