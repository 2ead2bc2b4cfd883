/*
 * Reads and writes the one-field settings file and derives the install folder from it. Reading
 * falls back to empty settings on any failure. Writing checks UTF-8, renders the text with
 * settings_text and replaces the file through a temporary one. install_dir_in and
 * resolve_install_dir turn a picked folder or the environment into a path.
 */
#include "core/settings_file.h"

#include <span>

#include "platform/file.h"
#include "platform/file_replace.h"
#include "platform/paths.h"
#include "velmora/base/text.h"

namespace velmora::core {

namespace fs = std::filesystem;

namespace {

// The writer's own refusal of a path it cannot put into JSON text.
class InvalidPathCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "velmora.settings"; }
  std::string message(int) const override { return "path contains invalid UTF-8 characters"; }
  std::error_condition default_error_condition(int) const noexcept override {
    return std::errc::illegal_byte_sequence;
  }
};

std::error_code invalid_utf8_path() {
  static const InvalidPathCategory category;
  // Code 1 is the only value of this category, and its condition maps to illegal_byte_sequence so
  // callers can compare it with std::errc.
  return {1, category};
}

}  // namespace

Settings read_settings(const fs::path& folder) {
  const auto bytes = platform::read_regular_file(folder / kSettingsFile, kSettingsFileLimit);
  if (!bytes) {
    return {};
  }
  auto settings = json::parse_as<Settings>(*bytes);
  if (!settings) {
    return {};
  }
  // The system would cut such a path at the NUL and install somewhere else entirely.
  if (settings->install_dir && settings->install_dir->find('\0') != std::string::npos) {
    return {};
  }
  return std::move(*settings);
}

std::string settings_text(const Settings& settings) {
  if (!settings.install_dir) {
    return "{}";
  }
  json::Writer writer(json::Style::Pretty);
  writer.begin_object().key("install_dir").string(*settings.install_dir).end_object();
  return writer.take();
}

Result<void, std::error_code> save_settings(const Settings& settings, const fs::path& folder) {
  std::error_code error;
  // create_directories reports no error when the folder already exists.
  fs::create_directories(folder, error);
  if (error) {
    return fail(error);
  }
  if (settings.install_dir && !text::is_valid_utf8(*settings.install_dir)) {
    return fail(invalid_utf8_path());
  }
  const std::string text = settings_text(settings);
  return platform::replace_file(
      folder / kSettingsFile, folder / kSettingsTempFile, [&text](const platform::File& file) {
        return file.write_all_at(std::as_bytes(std::span(text.data(), text.size())), 0);
      });
}

namespace {

// The last component the way a user means it: "a/velmora/" and "a/velmora/." both end in "velmora".
std::string last_component(const fs::path& path) {
  fs::path p = path;
  // Each pass drops one empty or "." component, so both "a/velmora/" and "a/velmora/." reach
  // "a/velmora". A root has no relative path, which stops the loop.
  while (p.has_relative_path() && (p.filename().empty() || p.filename() == ".")) {
    p = p.parent_path();
  }
  const fs::path name = p.filename();
  // ".." names no folder of its own, so it counts as no name and install_dir_in appends "Velmora".
  return name == ".." ? std::string() : name.native();
}

}  // namespace

fs::path install_dir_in(const fs::path& picked) {
  const std::string name = last_component(picked);
  // For example, picking "D:/Jeux/VELMORA" keeps that folder, while picking "D:/Jeux" gives
  // "D:/Jeux/Velmora".
  if (!name.empty() && text::is_valid_utf8(name) && text::equals_ignoring_ascii_case(name, "velmora")) {
    return picked;
  }
  return picked / "Velmora";
}

fs::path resolve_install_dir(const Settings& settings) {
  // An empty VELMORA_INSTALL counts as unset, but LOCALAPPDATA and HOME are used even when empty.
  if (const auto chosen = platform::environment("VELMORA_INSTALL"); chosen && !chosen->empty()) {
    return *chosen;
  }
  if (settings.install_dir) {
    return *settings.install_dir;
  }
  if (const auto local = platform::environment("LOCALAPPDATA")) {
    return fs::path(*local) / "Velmora";
  }
  if (const auto home = platform::environment("HOME")) {
    return fs::path(*home) / ".local/share" / "Velmora";
  }
  return platform::temp_folder() / "Velmora";
}

}  // namespace velmora::core
