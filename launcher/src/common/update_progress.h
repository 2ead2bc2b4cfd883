// UpdateProgress: one snapshot of an update run, the payload of event "maj" and member `update` of
// the overview reply; with UpdatePhase and LauncherNotice. Plain values, copied freely.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/json/json.h"

namespace velmora::common {

enum class UpdatePhase : std::uint8_t {
  Checking,
  Launcher,
  Scanning,
  Downloading,
  Installing,
  Ready,
  Failed,
};

[[nodiscard]] std::string_view phase_name(UpdatePhase phase);

struct LauncherNotice {
  std::string latest;     // newest published launcher version
  std::string download;   // full address the page offers the new launcher from
  bool required = false;  // the running launcher is below the published minimum

  friend bool operator==(const LauncherNotice&, const LauncherNotice&) = default;
};

struct UpdateProgress {
  UpdatePhase phase = UpdatePhase::Checking;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t files_done = 0;
  std::uint64_t files_total = 0;
  std::uint64_t speed = 0;
  std::optional<std::uint64_t> eta_secs;
  std::optional<std::string> version;
  std::optional<std::string> message;
  std::optional<LauncherNotice> launcher;

  friend bool operator==(const UpdateProgress&, const UpdateProgress&) = default;
};

// Writes the ten keys in order, absent values as null.
void serialize_progress(const UpdateProgress& progress, json::Writer& writer);
void write_launcher_notice(const LauncherNotice& notice, json::Writer& writer);
[[nodiscard]] std::string progress_json(const UpdateProgress& progress);

}  // namespace velmora::common
