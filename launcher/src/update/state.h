// The install-state file `.velmora/etat.json`: for every game file verified or installed, the
// fingerprint it was verified against and its size and last-write time at that moment. A cache:
// losing it only costs a re-verification.
//
// Blocking file work: call load_state and save_state from a blocking-pool job or another thread
// that may wait on the disk. A State is a plain value owned by one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file.h"
#include "velmora/base/result.h"
#include "velmora/distribution/blob.h"
#include "velmora/json/json.h"

namespace velmora::update {

struct Installed {
  std::uint64_t size = 0;
  std::string sha256;
  std::uint64_t modified = 0;  // modified_nanos of the file then, 0 when it had no value

  friend bool operator==(const Installed&, const Installed&) = default;
};

struct State {
  std::uint32_t format = 1;
  // Keyed by exact relative path text; std::string orders by bytes, which is the file's order.
  std::map<std::string, Installed> files;

  friend bool operator==(const State&, const State&) = default;
};

// The largest state file read: a 200,000-file release writes about 28 MB, so four times that
// leaves room for long paths while a runaway file cannot exhaust memory.
inline constexpr std::size_t kStateFileLimit = 128 * 1024 * 1024;

// `.velmora/etat.json` inside the install folder.
[[nodiscard]] std::filesystem::path state_path(const std::filesystem::path& install_dir);

// The recorded state, or an empty one when the file cannot be read (silently: missing, not a
// regular file, longer than kStateFileLimit) or is not a valid format-1 state (one WARN). Never
// fails, never waits on a FIFO.
[[nodiscard]] State load_state(const std::filesystem::path& install_dir);

// Writes the state compactly to `.velmora/etat.tmp`, then renames it onto `etat.json`, so that a
// reader finds the old file or the new one, whole. The text goes to the file in pieces as it is
// formed, never held whole; its bytes are those of the whole document. A link at `etat.tmp` is replaced,
// never written through; a folder standing at `etat.json` is removed. The first error is returned and
// `etat.json` keeps its previous content. No flush to the disk.
[[nodiscard]] Result<void, std::error_code> save_state(const State& state,
                                                       const std::filesystem::path& install_dir);

// Inserts or replaces the entry of `path` with the expected fingerprint and the file's last-write
// time.
void record_installed(State& state, std::string_view path, const distribution::Blob& blob,
                      const platform::FileMetadata& metadata);

// Nanoseconds since 1970-01-01 00:00:00 UTC; none for a time before 1970 or beyond 64 bits.
[[nodiscard]] std::optional<std::uint64_t> modified_nanos(platform::FileTime time);

}  // namespace velmora::update

template <>
struct velmora::json::Record<velmora::update::Installed> {
  static constexpr auto fields =
      std::make_tuple(field("size", &update::Installed::size), field("sha256", &update::Installed::sha256),
                      field("modified", &update::Installed::modified));
};

template <>
struct velmora::json::Record<velmora::update::State> {
  static constexpr auto fields =
      std::make_tuple(field("format", &update::State::format), field("files", &update::State::files));
};
