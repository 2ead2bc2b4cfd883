// The release document (version.json): its records, parse_release, the only way one is accepted,
// and parse_version, which reads a launcher version text.
//
// Pure functions, usable from any thread. Refusals are French texts meant for the user.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/base/result.h"
#include "velmora/distribution/blob.h"

namespace velmora::distribution {

// The first look at a document: its format alone, every other key skipped.
struct Header {
  std::uint32_t format = 0;
};

struct LauncherRelease {
  std::string latest;              // newest launcher version, as parse_version reads it
  std::string minimum;             // oldest launcher version still allowed
  std::string download;            // path on the site, beginning with a single "/"
  std::optional<Blob> executable;  // fingerprint of the newest launcher's executable, if published
};

// One installable file: a path relative to the install folder and its fingerprint. In the release
// document the two Blob keys stand beside `path` (object form only).
struct ReleaseFile {
  std::string path;
  Blob blob;

  friend bool operator==(const ReleaseFile&, const ReleaseFile&) = default;
};

struct PackRelease {
  std::string id;  // a fingerprint text; the pack manifest must carry the same
  Blob manifest;   // fingerprint of the pack manifest file
};

struct Release {
  std::uint32_t format = 0;
  std::string version;  // free text, shown with the update progress
  LauncherRelease launcher;
  std::vector<ReleaseFile> client;  // files at the top of the install folder; at least one
  PackRelease pack;
};

// A launcher version: (major, minor, patch).
struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;

  friend auto operator<=>(const Version&, const Version&) = default;
};

// Reads and checks a release document from its bytes exactly as received. The first failed check
// wins; its French message is returned and nothing of the document survives.
[[nodiscard]] Result<Release, std::string> parse_release(std::string_view bytes);

// Reads "major.minor.patch" after trimming Unicode white space: exactly three pieces, each an
// optional "+" and ASCII digits within 32 bits. Anything else gives nothing.
[[nodiscard]] std::optional<Version> parse_version(std::string_view text);

}  // namespace velmora::distribution
