// UpdateError: the one error type of an update run, with the French texts the page shows in the
// phase "failed"; and the two conversions that classify file-system and download failures.
// Plain values, copied freely; display and the conversions never fail.
#pragma once

#include <string>
#include <system_error>
#include <variant>

#include "common/update_progress.h"
#include "update/fetch_error.h"
#include "update/io_error.h"

namespace velmora::update {

struct UpdateError {
  struct Unreachable {
    friend bool operator==(const Unreachable&, const Unreachable&) = default;
  };
  // The release document, the pack manifest or the install list was refused; the library's text.
  struct BadRelease {
    std::string text;
    friend bool operator==(const BadRelease&, const BadRelease&) = default;
  };
  // The running launcher is below the published minimum; the notice goes to the progress record.
  struct LauncherRequired {
    common::LauncherNotice notice;
    friend bool operator==(const LauncherRequired&, const LauncherRequired&) = default;
  };
  // Only ever NotFound or Corrupt; `path` is relative to the install folder, with "/".
  struct Download {
    std::string path;
    FetchError error;
    friend bool operator==(const Download&, const Download&) = default;
  };
  struct GameRunning {
    friend bool operator==(const GameRunning&, const GameRunning&) = default;
  };
  struct DiskFull {
    friend bool operator==(const DiskFull&, const DiskFull&) = default;
  };
  struct Write {
    IoError error;
    friend bool operator==(const Write&, const Write&) = default;
  };

  std::variant<Unreachable, BadRelease, LauncherRequired, Download, GameRunning, DiskFull, Write> value;

  template <typename V>
  [[nodiscard]] bool is() const {
    return std::holds_alternative<V>(value);
  }
  [[nodiscard]] std::string message() const;

  friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

// A file held by a running program (ETXTBSY, EBUSY): GameRunning. No space (ENOSPC, EDQUOT):
// DiskFull. Anything else, a refused access (EACCES, EPERM) and errors without a code included:
// Write, which shows the system's text.
[[nodiscard]] UpdateError map_io_error(const IoError& error);
[[nodiscard]] UpdateError map_io_error(std::error_code error);

// Unreachable stays Unreachable, Write goes through map_io_error, NotFound and Corrupt become
// Download with `path`.
[[nodiscard]] UpdateError map_fetch_error(std::string path, FetchError error);

}  // namespace velmora::update
