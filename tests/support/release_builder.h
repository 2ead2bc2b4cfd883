// Writes a published release into a folder as the site serves it: version.json, the pack manifest
// and every file as a content-addressed object objets/<2 digits>/<sha256>, so that a test (or the
// benchmark's corpus generator) serves the folder with nginx or the fixture site and points the
// launcher's game-content base at it.
//
//   auto release = publish_release(site.path(), {{"client.exe", "…"}, {"game/data/a.bin", "…"}});
//   ASSERT_TRUE(release) << release.error();
//
// Publishing again into the same folder replaces version.json and adds objects; older objects stay,
// as on a real site. Plain functions; use from one thread at a time per folder.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/base/result.h"

namespace velmora::testing {

// One published file, by its path relative to the install folder: a name without "/" is a client
// file (top of the install folder), "game/<p>" is the pack file <p>.
struct PublishedFile {
  std::string path;
  std::string content;
};

struct ReleaseOptions {
  std::string version = "1.0.0";
  std::string latest = "0.2.2";  // launcher versions
  std::string minimum = "0.2.2";
  std::string download = "/lanceur/telecharger";
  // Bytes of a published launcher: its fingerprint goes into version.json, its object is stored.
  std::optional<std::string> executable;
  // Raw JSON members added to the top object of version.json / paquet.json, e.g. R"("note":[1])".
  std::string release_extra;
  std::string manifest_extra;
  std::optional<std::string> pack_id;  // default: a fingerprint derived from `version`
  // Stores no object for these paths (their entries are still published), e.g. to get a 404.
  std::vector<std::string> unstored;
};

struct PublishedRelease {
  std::string version_json;
  std::string manifest;  // the bytes of paquet.json
  std::string manifest_sha256;
  std::string pack_id;
  std::map<std::string, std::string> sha256;  // path → fingerprint of every published file
  std::optional<std::string> executable_sha256;
};

// 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// <root>/objets/<first two digits>/<sha256>.
[[nodiscard]] std::filesystem::path object_path(const std::filesystem::path& root, std::string_view sha256);

[[nodiscard]] Result<PublishedRelease, std::string> publish_release(const std::filesystem::path& root,
                                                                    std::span<const PublishedFile> files,
                                                                    const ReleaseOptions& options = {});
[[nodiscard]] Result<PublishedRelease, std::string> publish_release(
    const std::filesystem::path& root, std::initializer_list<PublishedFile> files,
    const ReleaseOptions& options = {});

}  // namespace velmora::testing
