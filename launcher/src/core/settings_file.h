// The settings file reglages.json in the settings folder, and the install-folder rules built on
// it. Plain blocking file I/O; callable from any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "velmora/base/result.h"
#include "velmora/json/json.h"

namespace velmora::core {

inline constexpr const char* kSettingsFile = "reglages.json";
inline constexpr const char* kSettingsTempFile = "reglages.json.tmp";

// The settings file holds one path (about 100 bytes); anything longer is not one.
inline constexpr std::size_t kSettingsFileLimit = 64 * 1024;

struct Settings {
  std::optional<std::string> install_dir;  // raw path bytes as the file gives them
};

// The settings read from `folder`; a missing, unreadable or invalid file reads as no settings, and
// so does anything but a regular file of at most kSettingsFileLimit bytes, and an install folder
// holding a NUL character.
[[nodiscard]] Settings read_settings(const std::filesystem::path& folder);

// Writes the settings through reglages.json.tmp and a rename. A path that is not UTF-8 cannot be
// written: std::errc::illegal_byte_sequence, nothing written.
[[nodiscard]] Result<void, std::error_code> save_settings(const Settings& settings,
                                                          const std::filesystem::path& folder);

// The file's exact text: "{}" without an install folder, else the pretty three-line form.
[[nodiscard]] std::string settings_text(const Settings& settings);

// The install folder for a folder the user picked: the folder itself when it is named "velmora"
// in any ASCII case, else its sub-folder "Velmora".
[[nodiscard]] std::filesystem::path install_dir_in(const std::filesystem::path& picked);

// The install folder at start: VELMORA_INSTALL, the settings, LOCALAPPDATA, HOME, the temp folder.
[[nodiscard]] std::filesystem::path resolve_install_dir(const Settings& settings);

}  // namespace velmora::core

template <>
struct velmora::json::Record<velmora::core::Settings> {
  static constexpr auto fields = std::make_tuple(field("install_dir", &velmora::core::Settings::install_dir));
};
