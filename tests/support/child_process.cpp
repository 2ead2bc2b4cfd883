/*
 * Starts a program in a child process with its input from /dev/null, its output either in a file
 * or in a pipe the parent reads, and its errors optionally in a file. spawn learns whether exec
 * succeeded through a close-on-exec report pipe: the child writes errno into it only on failure. A
 * ChildProcess owns the pid and the output pipe; read_line splits the piped output into lines with
 * a time limit, and stop, also run on destruction and on move assignment, ends and reaps the
 * child. spawn_listening builds on these for servers that announce their port as their first line.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "eventually.h"
#include "temp_dir.h"

namespace velmora::testing {
namespace {

using Clock = std::chrono::steady_clock;

// No path gives a default UniqueFd; otherwise the file is opened for appending, created with mode
// 0600 if needed.
UniqueFd open_output(const std::optional<std::filesystem::path>& file) {
  if (!file) {
    return {};
  }
  return UniqueFd(open(file->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
}

// Between fork and exec: async-signal-safe calls only.
[[noreturn]] void run_child(pid_t parent, char* const* argv, int in, int out, int err, int report) {
  // The child is killed if its parent dies; checking getppid afterwards covers a parent that died
  // before prctl took effect.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) {
    _exit(127);
  }
  // err is negative when no errors file was asked for, and the child then keeps the parent's
  // standard error.
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || (err >= 0 && dup2(err, 2) < 0)) {
    const int code = errno;
    static_cast<void>(write(report, &code, sizeof code));
    _exit(127);
  }
  for (int fd = 0; fd < 3; ++fd) {
    fcntl(fd, F_SETFD, 0);  // dup2 onto itself would have kept close-on-exec
  }
  // Keep only the three standard streams and the exec report pipe (close-on-exec itself).
  for (int fd = 3; fd < report; ++fd) {
    close(fd);
  }
  close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
  sigset_t none;
  sigemptyset(&none);
  // Clears any signal mask inherited from the parent, so the program starts with no blocked
  // signals.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execv(argv[0], argv);
  const int code = errno;
  static_cast<void>(write(report, &code, sizeof code));
  _exit(127);
}

}  // namespace

Result<ChildProcess, std::string> ChildProcess::spawn(const std::vector<std::string>& argv,
                                                      const ChildOutput& output) {
  if (argv.empty()) {
    return fail(std::string("no program"));
  }
  // A copy is made because execv needs non-const char pointers; pointers ends with nullptr as
  // execv requires.
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& arg : args) {
    pointers.push_back(arg.data());
  }
  pointers.push_back(nullptr);

  UniqueFd in(open("/dev/null", O_RDONLY | O_CLOEXEC));
  UniqueFd out_read;
  UniqueFd out;
  // With no stdout file, output goes to a pipe whose read end stays with the parent for read_line.
  if (output.stdout_file) {
    out = open_output(output.stdout_file);
  } else if (int out_pipe[2]; pipe2(out_pipe, O_CLOEXEC) == 0) {
    out_read = UniqueFd(out_pipe[0]);
    out = UniqueFd(out_pipe[1]);
  }
  UniqueFd err = open_output(output.stderr_file);
  UniqueFd report_read;
  UniqueFd report_write;
  // If any descriptor failed, errno still holds the failing call's error for the message below.
  bool ready = in.valid() && out.valid() && (!output.stderr_file || err.valid());
  if (int report[2]; ready && pipe2(report, O_CLOEXEC) == 0) {
    report_read = UniqueFd(report[0]);
    report_write = UniqueFd(report[1]);
  } else {
    ready = false;
  }
  if (!ready) {
    return fail("cannot prepare " + argv[0] + ": " + std::strerror(errno));
  }

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    run_child(parent, pointers.data(), in.get(), out.get(), err.get(), report_write.get());
  }
  // errno is saved at once because the resets below may change it.
  const int fork_errno = errno;
  // The child's ends: the exec report reads end of file once the child has exec'd or ended.
  in.reset();
  out.reset();
  err.reset();
  report_write.reset();
  if (pid < 0) {
    return fail("fork: " + std::string(std::strerror(fork_errno)));
  }
  // Zero bytes read means end of file: the write end closed on a successful exec or the child
  // ended. A positive count means the child wrote its errno; EINTR is retried.
  int code = 0;
  ssize_t got = 0;
  do {
    got = read(report_read.get(), &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  report_read.reset();
  ChildProcess child(pid, std::move(out_read));
  if (got > 0) {
    // stop reaps the child, which has exited or is about to exit with 127.
    child.stop();
    return fail("cannot start " + argv[0] + ": " + std::strerror(code));
  }
  return child;
}

// Setting the source pid to -1 keeps its destructor from stopping the child now owned here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), out_(std::move(other.out_)), pending_(std::move(other.pending_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child already owned is stopped before taking over the other one.
    stop();
    pid_ = std::exchange(other.pid_, -1);
    out_ = std::move(other.out_);
    pending_ = std::move(other.pending_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  stop();
}

// waitpid with WNOHANG reaps the child once it has ended and pid_ becomes -1; an error result
// counts as still running.
bool ChildProcess::running() {
  if (pid_ <= 0) {
    return false;
  }
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

// Complete lines already buffered are returned first; a poll timeout or interruption loops back to
// the deadline check. Bytes after the last newline are not returned at end of output.
Result<std::string, std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    if (!out_.valid()) {
      return fail(std::string("standard output is not a pipe"));
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return fail(std::string("no line before the time limit"));
    }
    pollfd watch{out_.get(), POLLIN, 0};
    if (poll(&watch, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t got = read(out_.get(), buffer, sizeof buffer);
    if (got == 0) {
      return fail(std::string("end of output"));
    }
    if (got > 0) {
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
  }
}

// Output is closed first; SIGTERM is followed by up to grace of non-blocking waits, then SIGKILL
// and a blocking wait so the child is always reaped.
void ChildProcess::stop(std::chrono::milliseconds grace) {
  out_.reset();
  if (pid_ <= 0) {
    return;
  }
  kill(pid_, SIGTERM);
  int status = 0;
  if (!eventually([&] { return waitpid(pid_, &status, WNOHANG) != 0; }, grace)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

// The child must print "PORT <n>" as its first line within 30 s; on failure the error includes the
// contents of the errors file.
Result<ListeningChild, std::string> spawn_listening(const std::vector<std::string>& argv,
                                                    const std::filesystem::path& errors,
                                                    std::string_view name) {
  ChildOutput output;
  output.stderr_file = errors;
  auto process = ChildProcess::spawn(argv, output);
  if (!process) {
    return fail(std::move(process.error()));
  }
  ListeningChild child{std::move(*process), 0};
  auto line = child.process.read_line(std::chrono::seconds(30));
  if (!line || !line->starts_with("PORT ")) {
    return fail(std::string(name) + " did not start: " + (line ? *line : line.error()) + "\n" +
                read_file(errors));
  }
  // substr(5) skips "PORT "; "PORT 8080" gives 8080, while text with no leading digits fails
  // from_chars.
  const std::string_view digits = std::string_view(*line).substr(5);
  if (std::from_chars(digits.data(), digits.data() + digits.size(), child.port).ec != std::errc{}) {
    return fail(std::string(name) + " printed " + *line);
  }
  return child;
}

}  // namespace velmora::testing
