// Any byte string is either read as a manifest or refused; a manifest read is then turned into an
// install list against a small fixed release, or refused with a message. The streamed reading that
// parse_manifest does must agree with the tree mapping of the same document, and the list taken
// from a manifest given up with the list from one kept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "velmora/distribution/blob.h"
#include "velmora/distribution/manifest.h"
#include "velmora/distribution/path_rules.h"
#include "velmora/distribution/records.h"
#include "velmora/distribution/release.h"
#include "velmora/json/json.h"

using namespace velmora::distribution;

namespace {

const Release& fixed_release() {
  static const Release release = [] {
    const auto parsed = parse_release(R"({"format":1,"version":"1","launcher":["1.0.0","1.0.0","/l"],
      "client":[{"path":"client.exe","size":3,"sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}],
      "pack":{"id":"0000000000000000000000000000000000000000000000000000000000000000",
              "manifest":[1,"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"]}})");
    if (!parsed) {
      std::abort();
    }
    return *parsed;
  }();
  return release;
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto manifest = parse_manifest(bytes);
  auto tree = velmora::json::parse_as<Manifest>(bytes);
  if (!tree) {
    if (manifest || manifest.error().message != tree.error().description) {
      std::abort();
    }
  } else if (manifest.has_value() != (tree->format == 1)) {
    std::abort();
  }
  if (!manifest) {
    if (manifest.error().message.empty()) {
      std::abort();
    }
    return 0;
  }
  // Give the fuzzer a chance past the identity check.
  const Release& release = fixed_release();
  if (size % 2 == 0) {
    manifest->id = release.pack.id;
  }
  const auto list = install_files(release, *manifest);
  tree->id = manifest->id;
  if (install_files(release, Manifest(*manifest)) != list ||
      install_files(release, std::move(*tree)) != list) {
    std::abort();
  }
  if (!list) {
    if (list.error().empty()) {
      std::abort();
    }
    return 0;
  }
  if (list->size() != release.client.size() + manifest->files.size()) {
    std::abort();
  }
  std::unordered_set<std::string> seen{"game/paquet.json"};
  for (const ReleaseFile& file : *list) {
    std::string folded = file.path;
    for (char& c : folded) {
      c = lower(c);
    }
    // Pack files are checked before PACK_DIR is put in front of them.
    const bool pack_file = &file - list->data() >= static_cast<std::ptrdiff_t>(release.client.size());
    const std::string_view checked =
        pack_file ? std::string_view(file.path).substr(PACK_DIR.size() + 1) : file.path;
    if (!is_valid_path(checked) || !is_fingerprint(file.blob.sha256) || !seen.insert(folded).second) {
      std::abort();
    }
  }
  return 0;
}
