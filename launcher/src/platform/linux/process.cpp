/*
 * Starts children with posix_spawn after arranging their descriptors, working folder and signal
 * state, then tracks each one through a Child until it is reaped. spawn feeds every setup call's
 * result to a FirstError and starts nothing if any call failed. The Child owns the pid and, for
 * Stream::Pipe, the write end of the input pipe. Its destructor, move assignment and kill all end
 * in reap_in_background, so pid_ is -1 once the child is reaped or handed off.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/linux/posix_io.h"

extern char** environ;

namespace velmora::platform {

namespace {

// posix_spawn's file actions and attributes; `error` is what their init gave (destroyed only when
// they were made).
struct FileActions {
  posix_spawn_file_actions_t actions;
  // init runs as a member initializer, before any constructor body, so `actions` is either set up
  // or `error` holds the reason it is not.
  int error = posix_spawn_file_actions_init(&actions);
  FileActions() = default;
  ~FileActions() {
    if (error == 0) {
      posix_spawn_file_actions_destroy(&actions);
    }
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  int error = posix_spawnattr_init(&attributes);
  SpawnAttributes() = default;
  ~SpawnAttributes() {
    if (error == 0) {
      posix_spawnattr_destroy(&attributes);
    }
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// Keeps the first error of a sequence of posix_spawn_* calls (each returns 0 or an errno value).
class FirstError {
 public:
  // Later results are ignored once one call has failed, so the reported errno is that of the first
  // failure.
  void operator()(int result) {
    if (error_ == 0) {
      error_ = result;
    }
  }
  [[nodiscard]] int value() const { return error_; }

 private:
  int error_ = 0;
};

std::error_code system_error(int error) {
  return {error, std::system_category()};
}

// Example: a child that called exit(3) gives {false, 3}; one ended by SIGKILL gives {true, 9}.
ExitStatus status_of(int raw) {
  if (WIFSIGNALED(raw)) {
    return {true, WTERMSIG(raw)};
  }
  return {false, WEXITSTATUS(raw)};
}

Result<ExitStatus, std::error_code> wait_for(pid_t pid, int flags, bool& ended) {
  int raw = 0;
  while (true) {
    const pid_t r = ::waitpid(pid, &raw, flags);
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r < 0) {
      return fail(last_error());
    }
    // With WNOHANG, waitpid returns 0 while the child runs; `ended` is then false and try_wait
    // does not use the status read from the untouched `raw`.
    ended = r == pid;
    return status_of(raw);
  }
}

}  // namespace

Result<Child, std::error_code> spawn(const SpawnOptions& options) {
  int input_pipe[2] = {-1, -1};
  // Both ends are close-on-exec; the dup2 action gives the child a standard input without that
  // flag, and the parent keeps only `write_end` in the Child.
  if (options.input == Stream::Pipe && ::pipe2(input_pipe, O_CLOEXEC) != 0) {
    return fail(last_error());
  }
  UniqueFd read_end(input_pipe[0]);
  UniqueFd write_end(input_pipe[1]);

  FileActions files;
  if (files.error != 0) {
    return fail(system_error(files.error));
  }
  auto* actions = &files.actions;
  // A start whose descriptors could not be arranged does not happen: the game would otherwise run
  // with the launcher's descriptors, or without its ticket pipe.
  FirstError failed;
  if (options.input == Stream::Pipe) {
    failed(posix_spawn_file_actions_adddup2(actions, read_end.get(), STDIN_FILENO));
  } else if (options.input == Stream::Null) {
    failed(posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
  }
  if (options.output == Stream::Null) {
    // Standard output is opened first and standard error is then copied from it; the reverse order
    // would copy the launcher's standard error.
    failed(posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0));
    failed(posix_spawn_file_actions_adddup2(actions, STDOUT_FILENO, STDERR_FILENO));
  }
  if (options.working_folder) {
    failed(posix_spawn_file_actions_addchdir_np(actions, options.working_folder->c_str()));
  }
  // Whatever the launcher holds open (sockets, files, the other end of this pipe) stays with it.
  failed(posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1));

  SpawnAttributes attributes;
  if (attributes.error != 0) {
    return fail(system_error(attributes.error));
  }
  // The child starts with default signal handling, not the launcher's ignored SIGPIPE.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // Only SIGPIPE is reset to its default, and the next call clears the mask; both apply only
  // through the flags set below.
  failed(posix_spawnattr_setsigdefault(&attributes.attributes, &defaults));
  sigset_t none;
  sigemptyset(&none);
  failed(posix_spawnattr_setsigmask(&attributes.attributes, &none));
  failed(posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
  // File-action errors are reported here as well, because they feed the same FirstError as the
  // attribute calls.
  if (failed.value() != 0) {
    return fail(system_error(failed.value()));
  }

  // argv[0] is the program as given, before it is made absolute below; the strings must outlive
  // posix_spawn because argv points into them.
  std::vector<std::string> argv_storage;
  argv_storage.push_back(options.program.native());
  argv_storage.insert(argv_storage.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (auto& arg : argv_storage) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  // The child enters its working folder before it runs the program: a relative program path must
  // still name the file it names here.
  std::filesystem::path program = options.program;
  if (options.working_folder && program.is_relative()) {
    std::error_code ignored;
    // Resolved against the launcher's working folder; if that fails, the relative path is kept.
    if (auto absolute = std::filesystem::absolute(program, ignored); !ignored) {
      program = std::move(absolute);
    }
  }

  pid_t pid = -1;
  // posix_spawn does not search PATH. The child gets the launcher's current environment.
  const int error =
      ::posix_spawn(&pid, program.c_str(), actions, &attributes.attributes, argv.data(), environ);
  if (error != 0) {
    return fail(system_error(error));
  }
  return Child(pid, std::move(write_end));
}

Child::Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)), input_(std::move(other.input_)) {}

// The child held now is handed to a background reaper before this object takes the other's pid and
// pipe.
Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    reap_in_background();
    pid_ = std::exchange(other.pid_, -1);
    input_ = std::move(other.input_);
  }
  return *this;
}

Child::~Child() {
  reap_in_background();
}

// Once the child has ended, pid_ becomes -1, so a second call fails with no_child_process.
Result<std::optional<ExitStatus>, std::error_code> Child::try_wait() {
  if (pid_ < 0) {
    return fail(std::make_error_code(std::errc::no_child_process));
  }
  bool ended = false;
  auto status = wait_for(pid_, WNOHANG, ended);
  if (!status) {
    return fail(status.error());
  }
  if (!ended) {
    return std::optional<ExitStatus>();
  }
  pid_ = -1;
  return std::optional<ExitStatus>(*status);
}

Result<ExitStatus, std::error_code> Child::wait() {
  if (pid_ < 0) {
    return fail(std::make_error_code(std::errc::no_child_process));
  }
  bool ended = false;
  auto status = wait_for(pid_, 0, ended);
  pid_ = -1;
  return status;
}

void Child::kill_and_reap() {
  if (pid_ < 0) {
    return;
  }
  ::kill(pid_, SIGKILL);
  (void)wait();
}

void Child::kill() {
  if (pid_ >= 0) {
    ::kill(pid_, SIGKILL);
  }
  reap_in_background();
}

// The input pipe closes first, so a child reading standard input sees end of input. The pid leaves
// pid_ before the thread starts, so nothing else waits for it.
void Child::reap_in_background() {
  input_.reset();
  if (pid_ < 0) {
    return;
  }
  std::thread([pid = std::exchange(pid_, -1)] {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

Result<void, std::error_code> make_owner_executable(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return fail(last_error());
  }
  if ((info.st_mode & S_IXUSR) != 0) {
    return {};
  }
  // 07777 keeps the permission, set-id and sticky bits and drops the file-type bits.
  if (::chmod(path.c_str(), (info.st_mode & 07777) | S_IXUSR) != 0) {
    return fail(last_error());
  }
  return {};
}

Result<void, std::error_code> write_all(const UniqueFd& fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return fail(last_error());
    }
    // A zero-byte write counts as an I/O error rather than a retry, so the loop cannot spin.
    // Example: 10 bytes with a first write of 4 leave 6.
    if (n == 0) {
      return fail(std::make_error_code(std::errc::io_error));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

pid_t parent_process() {
  return ::getppid();
}

}  // namespace velmora::platform
