/*
 * Counts the threads of every process in /proc whose real user is `uid`, by summing the Threads
 * value of each matching process's status file.
 */
#include "user_threads.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace velmora::testing {

std::size_t threads_of_user(uid_t uid) {
  std::size_t count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    // Only all-digit names are process folders; entries such as "self" or "sys" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::ifstream status(entry.path() / "status");
    bool owned = false;
    std::size_t threads = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("Uid:")) {
        // stoul skips the tab after "Uid:" and stops at the next one, so only the first field, the
        // real user, is compared.
        owned = std::stoul(line.substr(4)) == uid;
      } else if (line.starts_with("Threads:")) {
        threads = std::stoul(line.substr(8));
      }
    }
    // A process that ended before its status was read yields no lines, so it adds nothing.
    count += owned ? threads : 0;
  }
  return count;
}

}  // namespace velmora::testing
