// Where things live on this system: the per-user data folder, the running executable, the
// temporary folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/base/result.h"

namespace velmora::platform {

// The application's per-user data folder: $XDG_DATA_HOME (else ~/.local/share) followed by the
// application identifier. Fails when neither XDG_DATA_HOME (absolute) nor HOME gives a base.
[[nodiscard]] Result<std::filesystem::path, std::string> app_data_folder(std::string_view app_identifier);

// Path of the running executable.
[[nodiscard]] Result<std::filesystem::path, std::string> current_executable();

// The system's temporary folder ($TMPDIR, else /tmp).
[[nodiscard]] std::filesystem::path temp_folder();

// An environment variable as raw bytes; nullopt when absent.
[[nodiscard]] std::optional<std::string> environment(const char* name);

// Removes a variable from the environment of this process and of the processes it starts. The
// environment is not safe to change while another thread may read it: call before any starts.
void remove_environment(const char* name);

}  // namespace velmora::platform
