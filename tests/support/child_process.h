// A server process started by a test, killed and reaped when the object goes away.
//
// The child gets standard input from /dev/null, its standard output on a pipe (read_line) or in a
// file, its standard error in a file or the test's own, and no other descriptor of the test. It is
// also killed by the kernel if the thread that started it ends first (PR_SET_PDEATHSIG), so a
// crashed test leaves no server behind: start servers from the test's main thread.
// Move-only; use from one thread at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/base/result.h"
#include "velmora/base/unique_fd.h"

namespace velmora::testing {

struct ChildOutput {
  std::optional<std::filesystem::path> stdout_file;  // absent: a pipe, read with read_line()
  std::optional<std::filesystem::path> stderr_file;  // absent: the test's standard error
};

class ChildProcess {
 public:
  // argv[0] is the program's path. Fails when it cannot be started.
  [[nodiscard]] static Result<ChildProcess, std::string> spawn(const std::vector<std::string>& argv,
                                                               const ChildOutput& output = {});
  ChildProcess() = default;  // no process
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  [[nodiscard]] pid_t pid() const { return pid_; }
  // False once the process has ended (it is then reaped).
  [[nodiscard]] bool running();
  // The next line of standard output, without its line feed; fails at end of output or time-out.
  [[nodiscard]] Result<std::string, std::string> read_line(std::chrono::milliseconds limit);
  // SIGTERM, then SIGKILL after `grace`; always reaps. Idempotent.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  ChildProcess(pid_t pid, UniqueFd out) : pid_(pid), out_(std::move(out)) {}
  pid_t pid_ = -1;
  UniqueFd out_;
  std::string pending_;
};

// A test server started as a child: it prints "PORT <n>" once it listens, its standard error goes
// to `errors`. `name` says which server in the failure, followed by what it wrote there.
struct ListeningChild {
  ChildProcess process;
  std::uint16_t port = 0;
};
[[nodiscard]] Result<ListeningChild, std::string> spawn_listening(const std::vector<std::string>& argv,
                                                                  const std::filesystem::path& errors,
                                                                  std::string_view name);

}  // namespace velmora::testing
