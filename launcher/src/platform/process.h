// Child processes: started without a shell, with chosen standard streams and working folder, and
// never inheriting any other descriptor of the launcher.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "velmora/base/result.h"
#include "velmora/base/unique_fd.h"

namespace velmora::platform {

enum class Stream {
  Inherit,  // the launcher's own
  Null,     // /dev/null
  Pipe,     // standard input only: a pipe whose write end the launcher keeps
};

struct SpawnOptions {
  std::filesystem::path program;       // run as given, no search, no shell
  std::vector<std::string> arguments;  // after the program's own name
  std::optional<std::filesystem::path> working_folder;
  Stream input = Stream::Inherit;
  Stream output = Stream::Inherit;  // standard output and standard error
};

// How a child ended.
struct ExitStatus {
  bool signalled = false;
  int code = 0;  // the exit code, or the signal number when signalled
};

// A started child. Dropping it without wait() or reap_in_background() would leave a zombie, so the
// destructor hands the child to a background reaper.
class Child {
 public:
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  [[nodiscard]] pid_t pid() const { return pid_; }
  // The write end of the child's standard input (Stream::Pipe); invalid otherwise or once taken.
  [[nodiscard]] UniqueFd take_input() { return std::move(input_); }

  // nullopt while it runs.
  [[nodiscard]] Result<std::optional<ExitStatus>, std::error_code> try_wait();
  [[nodiscard]] Result<ExitStatus, std::error_code> wait();
  // SIGKILL, then reap.
  void kill_and_reap();
  // SIGKILL; a background reaper collects it, nobody waits.
  void kill();
  // Not awaited: a detached thread waits for its end so that no zombie is left.
  void reap_in_background();

 private:
  friend Result<Child, std::error_code> spawn(const SpawnOptions& options);
  Child(pid_t pid, UniqueFd input) : pid_(pid), input_(std::move(input)) {}
  pid_t pid_ = -1;  // -1 once reaped or handed to a reaper
  UniqueFd input_;
};

[[nodiscard]] Result<Child, std::error_code> spawn(const SpawnOptions& options);

// Writes all of `bytes` to a blocking descriptor, such as a child's input pipe.
[[nodiscard]] Result<void, std::error_code> write_all(const UniqueFd& fd, std::string_view bytes);

// The process that is this one's parent now; it changes when that parent ends.
[[nodiscard]] pid_t parent_process();

// Adds the owner's execute bit to a file (kept modification time: a mode change does not touch it).
[[nodiscard]] Result<void, std::error_code> make_owner_executable(const std::filesystem::path& path);

}  // namespace velmora::platform
