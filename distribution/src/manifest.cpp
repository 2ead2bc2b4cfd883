#include "velmora/distribution/manifest.h"

#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "velmora/base/text.h"
#include "velmora/distribution/path_rules.h"
#include "velmora/distribution/records.h"

namespace velmora::distribution {
namespace {

// A path below the manifest's own name would make game/paquet.json a folder: the installed
// manifest could then never be put back.
bool is_below_manifest(std::string_view path) {
  return text::ascii_lowercase(path).starts_with(std::string(MANIFEST_FILE) + "/");
}

}  // namespace

Result<Manifest, ManifestError> parse_manifest(std::string_view bytes) {
  Result<Manifest, json::Error> manifest = json::parse_as_streaming<Manifest>(bytes);
  if (!manifest) {
    const ManifestErrorKind kind = manifest.error().kind == json::ErrorKind::UnexpectedEnd
                                       ? ManifestErrorKind::UnexpectedEnd
                                       : ManifestErrorKind::InvalidData;
    return fail(ManifestError{kind, std::move(manifest.error().description)});
  }
  if (manifest->format != 1) {
    return fail(ManifestError{ManifestErrorKind::InvalidData,
                              "format de paquet " + std::to_string(manifest->format) + " inconnu"});
  }
  return std::move(*manifest);
}

namespace {

// The list of install_files; from a manifest `Consumed`, each entry's texts are taken as it is
// listed.
template <typename Consumed>
Result<std::vector<ReleaseFile>, std::string> list_files(const Release& release, Consumed& manifest) {
  constexpr bool kConsume = !std::is_const_v<Consumed>;
  if (manifest.id != release.pack.id) {
    return fail(std::string("le manifeste du paquet ne correspond pas à la version"));
  }
  std::vector<ReleaseFile> list;
  list.reserve(release.client.size() + manifest.files.size());
  list.insert(list.end(), release.client.begin(), release.client.end());

  // Every entry is judged before any duplicate is looked for.
  for (auto& entry : manifest.files) {
    if (!is_valid_path(entry.path) || is_below_manifest(entry.path)) {
      return fail("fichier du paquet invalide : " + entry.path);
    }
    if (!is_fingerprint(entry.sha256)) {
      return fail("empreinte invalide : " + entry.sha256);
    }
    if constexpr (kConsume) {
      list.push_back(
          ReleaseFile{std::string(PACK_DIR) + "/" + entry.path, Blob{entry.size, std::move(entry.sha256)}});
      std::string().swap(entry.path);
      entry.source.reset();
    } else {
      list.push_back(ReleaseFile{std::string(PACK_DIR) + "/" + entry.path, Blob{entry.size, entry.sha256}});
    }
  }

  // The installed manifest's own place is taken from the start.
  std::unordered_set<std::string> seen;
  seen.reserve(list.size() + 1);
  seen.insert(text::ascii_lowercase(std::string(PACK_DIR) + "/" + std::string(MANIFEST_FILE)));
  for (const ReleaseFile& file : list) {
    if (!seen.insert(text::ascii_lowercase(file.path)).second) {
      return fail("fichier en double : " + file.path);
    }
  }
  return list;
}

}  // namespace

Result<std::vector<ReleaseFile>, std::string> install_files(const Release& release,
                                                            const Manifest& manifest) {
  return list_files(release, manifest);
}

Result<std::vector<ReleaseFile>, std::string> install_files(const Release& release, Manifest&& manifest) {
  return list_files(release, manifest);
}

}  // namespace velmora::distribution
