/*
 * Starts a child program with its standard input and output joined to pipes and its standard error
 * written to a log file, then exchanges newline-terminated JSON lines with it. start builds the
 * pipes, argument array and environment, then spawns the child. send and call write lines. next
 * buffers raw reads in pending_ and hands out one parsed line at a time, recording each in seen_;
 * reply skips lines until one carries the wanted id. wait and kill reap the child and set pid_ to
 * -1, so the destructor's kill does nothing for a child already reaped.
 */
#include "headless_process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "eventually.h"

extern char** environ;

namespace velmora::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Copies the current environ into a name-sorted map, then applies the changes: a value sets or
// replaces a variable, and nullopt erases it. For example, environ PATH=/bin with changes
// {HOME:"/t", LANG:nullopt} gives ["HOME=/t", "PATH=/bin"]. Entries without '=' are dropped.
std::vector<std::string> merged_environment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) {
      // Splits at the first '=', so a value may itself hold '='; A=b=c gives name A and value b=c.
      vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) {
    out.push_back(name + "=" + value);
  }
  return out;
}

}  // namespace

// Linear scan in member order: with duplicate keys the first one wins, and a non-object value
// gives nullptr.
const json::Value* member(const json::Value& object, std::string_view key) {
  if (object.type() != json::Value::Type::Object) {
    return nullptr;
  }
  for (const auto& m : object.object()) {
    if (m.key == key) {
      return &m.value;
    }
  }
  return nullptr;
}

Result<HeadlessProcess, std::string> HeadlessProcess::start(HeadlessOptions options) {
  if (options.program.empty()) {
    options.program = std::filesystem::path(VELMORA_BIN_DIR) / "velmora-headless";
  }
  int in_pipe[2];
  int out_pipe[2];
  // O_CLOEXEC keeps the parent's ends out of the child. The dup2 actions make 0, 1 and 2 as fresh
  // descriptors without that flag, so only those survive exec. Otherwise the child would hold the
  // write end of its own input and never see end of input after close_input.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) {
    return fail(std::string("pipe"));
  }
  UniqueFd in_read(in_pipe[0]);
  UniqueFd in_write(in_pipe[1]);
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    return fail(std::string("pipe"));
  }
  UniqueFd out_read(out_pipe[0]);
  UniqueFd out_write(out_pipe[1]);
  // The log is truncated at each start and created readable only by its owner.
  const UniqueFd err(open(options.log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.get(), 2);

  // argv[0] is the program path. args owns the strings, so the char* pointers stay valid until
  // posix_spawn returns.
  std::vector<std::string> args{options.program.native()};
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  std::vector<std::string> env = merged_environment(options.environment);
  std::vector<char*> envp;
  for (auto& e : env) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn returns an error number rather than setting errno, hence strerror(rc).
  const int rc = posix_spawn(&pid, options.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    return fail(fmt::format("cannot start {}: {}", options.program.native(), std::strerror(rc)));
  }
  // The parent's copies of in_read, out_write and err close when these locals end. Without that,
  // the parent would still hold a write end of the output pipe, and next would never see end of
  // output after the child exits.
  HeadlessProcess process;
  process.pid_ = pid;
  process.in_ = std::move(in_write);
  process.out_ = std::move(out_read);
  process.log_file_ = options.log_file;
  return process;
}

// other.pid_ becomes -1, so the moved-from object's destructor does not kill the child.
HeadlessProcess::HeadlessProcess(HeadlessProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      pending_(std::move(other.pending_)),
      seen_(std::move(other.seen_)),
      log_file_(std::move(other.log_file_)),
      status_(other.status_) {}

HeadlessProcess::~HeadlessProcess() {
  kill();
}

void HeadlessProcess::send(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::string_view rest(text);
  // Loops over partial writes, retrying on EINTR; stops silently on any other error or once input
  // is closed.
  while (!rest.empty() && in_.valid()) {
    const ssize_t n = write(in_.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void HeadlessProcess::call(int id, std::string_view command, std::string_view args_json) {
  if (args_json.empty()) {
    send(fmt::format(R"({{"id":{},"cmd":"{}"}})", id, command));
  } else {
    send(fmt::format(R"({{"id":{},"cmd":"{}","args":{}}})", id, command, args_json));
  }
}

void HeadlessProcess::close_input() {
  in_.reset();
}

void HeadlessProcess::close_output() {
  out_.reset();
}

// Hands out a complete buffered line before reading more, so pending "a\nb" yields "a" and keeps
// "b". A line that does not parse is still kept in seen_ and records a test failure.
std::optional<json::Value> HeadlessProcess::next(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (true) {
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      seen_.push_back(line);
      auto value = json::parse(line);
      if (!value) {
        ADD_FAILURE_AT(__FILE__, __LINE__);
        return std::nullopt;
      }
      return *value;
    }
    // Recomputed on each pass, so all the polls and reads together stay within limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !out_.valid()) {
      return std::nullopt;
    }
    pollfd fd{out_.get(), POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      return std::nullopt;
    }
    char buffer[65536];
    const ssize_t n = read(out_.get(), buffer, sizeof buffer);
    // Zero means the child closed its output. Any partial line stays in pending_.
    if (n <= 0) {
      return std::nullopt;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

// The id is compared as number text, so 7 matches "7" but not "7.0". Replies to other ids and
// events read on the way are dropped here but stay in seen_.
std::optional<json::Value> HeadlessProcess::reply(int id, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    auto value = next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    if (!value) {
      return std::nullopt;
    }
    const json::Value* got = member(*value, "id");
    if (got != nullptr && got->type() == json::Value::Type::Number &&
        got->number_text() == std::to_string(id)) {
      return value;
    }
  }
  return std::nullopt;
}

std::optional<int> HeadlessProcess::wait(std::chrono::milliseconds limit) {
  if (status_) {
    return status_;
  }
  if (pid_ < 0) {
    return std::nullopt;
  }
  int raw = 0;
  // Retries the non-blocking waitpid until it reaps this child or limit passes.
  if (!eventually([&] { return waitpid(pid_, &raw, WNOHANG) == pid_; }, limit)) {
    return std::nullopt;
  }
  pid_ = -1;
  // Uses the exit code, or 128 plus the signal number for a killed child; SIGKILL (9) gives 137.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return status_;
}

// The pid_ > 0 check skips a child never started or already reaped. The blocking waitpid, retried
// on EINTR, leaves no zombie behind.
void HeadlessProcess::kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int raw = 0;
    while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
}

std::string HeadlessProcess::log() const {
  std::ifstream in(log_file_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace velmora::testing
