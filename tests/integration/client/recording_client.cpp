// A stand-in game client for the play tests. It records what the launcher gave it: its arguments,
// working folder, open descriptors and everything read from standard input up to its end, into the
// file named by $VELMORA_TEST_CLIENT_RECORD, written whole by a rename so that a test never reads
// half of it. Then it exits 0.
//
// The record, one item per line, then standard input as it came:
//   arg <text>          once per argument after the program's name
//   cwd <folder>
//   fd <n> <target>     every open descriptor, with what /proc/self/fd says it points at
//   SigIgn: <mask>      the ignored and blocked signals, as /proc/self/status writes them
//   SigBlk: <mask>
//   stdin <byte count>
//   <the bytes>
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace velmora::testing {
namespace {

// Listed before this program opens anything, so every descriptor but the listing's own came from
// whoever started it.
std::string open_descriptors() {
  std::string text;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) {
    return "fd none\n";
  }
  const std::string own = std::to_string(::dirfd(folder));
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == own) {
      continue;
    }
    char target[4096];
    const ssize_t length = ::readlink(("/proc/self/fd/" + name).c_str(), target, sizeof target);
    text +=
        "fd " + name + " " + std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0) + "\n";
  }
  ::closedir(folder);
  return text;
}

std::string signal_masks() {
  std::ifstream status("/proc/self/status");
  std::string text;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigIgn:") || line.starts_with("SigBlk:")) {
      text += line + "\n";
    }
  }
  return text;
}

std::string whole_input() {
  std::string input;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return input;
    }
    input.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) {
  using namespace velmora::testing;
  const std::string descriptors = open_descriptors();
  const char* record = std::getenv("VELMORA_TEST_CLIENT_RECORD");
  if (record == nullptr || *record == '\0') {
    return 2;
  }
  std::string text;
  for (int i = 1; i < argc; ++i) {
    text += "arg " + std::string(argv[i]) + "\n";
  }
  std::error_code error;
  text += "cwd " + std::filesystem::current_path(error).native() + "\n";
  text += descriptors;
  text += signal_masks();
  const std::string input = whole_input();
  text += "stdin " + std::to_string(input.size()) + "\n" + input;

  const std::string partial = std::string(record) + ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      return 3;
    }
  }
  return std::rename(partial.c_str(), record) == 0 ? 0 : 3;
}
