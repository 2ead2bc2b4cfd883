// Sets (or unsets, with nullopt) one environment variable for a scope and restores the previous
// state when destroyed. The environment is process-wide: use it from the test's own thread, and not
// while other threads of the test read the environment.
#pragma once

#include <optional>
#include <string>

namespace velmora::testing {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace velmora::testing
