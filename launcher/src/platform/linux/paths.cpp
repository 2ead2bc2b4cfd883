/*
 * Finds the per-user data folder, the running executable and the temporary folder from the
 * environment and /proc, and reads or removes environment variables.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <system_error>

namespace velmora::platform {

// Copies the value, so a later change to the environment leaves the returned string as it was.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

void remove_environment(const char* name) {
  ::unsetenv(name);
}

Result<std::filesystem::path, std::string> app_data_folder(std::string_view app_identifier) {
  // XDG says a relative XDG_DATA_HOME is invalid and must be ignored.
  if (const auto xdg = environment("XDG_DATA_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') {
    return std::filesystem::path(*xdg) / app_identifier;
  }
  // Example: with no usable XDG_DATA_HOME, HOME=/home/u and identifier "app" give
  // /home/u/.local/share/app.
  if (const auto home = environment("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".local/share" / app_identifier;
  }
  return fail(std::string("dossier des données de l'application introuvable : ni XDG_DATA_HOME ni HOME"));
}

Result<std::filesystem::path, std::string> current_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return fail(error.message());
  }
  return path;
}

std::filesystem::path temp_folder() {
  // Unlike XDG_DATA_HOME, TMPDIR is taken as given, relative or not; only an empty value falls
  // back.
  if (const auto tmp = environment("TMPDIR"); tmp && !tmp->empty()) {
    return *tmp;
  }
  return "/tmp";
}

}  // namespace velmora::platform
