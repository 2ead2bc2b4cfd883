// The pack manifest (paquet.json): its records, parse_manifest, and install_files, which checks a
// manifest against an accepted release and yields the install list.
//
// Pure functions, usable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/base/result.h"
#include "velmora/distribution/release.h"

namespace velmora::distribution {

// Folder of the install folder holding the pack; a pack path P is installed as PACK_DIR "/" P.
inline constexpr std::string_view PACK_DIR = "game";
// The manifest's file name; its installed copy is PACK_DIR "/" MANIFEST_FILE.
inline constexpr std::string_view MANIFEST_FILE = "paquet.json";

// The manifest's publishing settings: read so that the document is checked whole, never used.
struct Settings {
  float webp_quality = 0;
  std::vector<std::string> lossy;
  std::uint32_t brotli_quality = 0;
};

// One file of the pack.
struct Entry {
  std::string path;  // relative to PACK_DIR
  std::uint64_t size = 0;
  std::string sha256;
  std::optional<std::string> source;  // carried by the document, not used
};

struct Manifest {
  std::uint32_t format = 0;
  std::string id;  // must equal the release's pack id byte for byte
  bool partial = false;
  Settings settings;
  std::vector<Entry> files;
};

enum class ManifestErrorKind {
  UnexpectedEnd,  // the document ends too early (or is empty)
  InvalidData,    // any other fault, an unknown format included
};

struct ManifestError {
  ManifestErrorKind kind;
  std::string message;  // the reader's fault with its line and column, or "format de paquet N inconnu"
};

// Reads a manifest from its bytes; only format 1 is accepted, checked after the whole read.
[[nodiscard]] Result<Manifest, ManifestError> parse_manifest(std::string_view bytes);

// The install list for a release accepted by parse_release and its manifest: the client files in
// release order, then every pack file as PACK_DIR "/" path. Every entry's path (a valid path, not
// below MANIFEST_FILE in any ASCII case) and fingerprint are checked before duplicates are looked
// for (ASCII case folded, PACK_DIR "/" MANIFEST_FILE taken); the first failure's French message is
// returned.
[[nodiscard]] Result<std::vector<ReleaseFile>, std::string> install_files(const Release& release,
                                                                          const Manifest& manifest);
// The same list from a manifest that is no longer needed: its texts are moved into the list or let
// go as the list grows, so that a large manifest and its list are not both held whole.
[[nodiscard]] Result<std::vector<ReleaseFile>, std::string> install_files(const Release& release,
                                                                          Manifest&& manifest);

}  // namespace velmora::distribution
