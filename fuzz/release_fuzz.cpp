// Any byte string is either accepted as a release document or refused with a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velmora/distribution/blob.h"
#include "velmora/distribution/path_rules.h"
#include "velmora/distribution/release.h"

using namespace velmora::distribution;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto release = parse_release(bytes);
  if (!release) {
    if (release.error().empty()) {
      std::abort();
    }
    return 0;
  }
  // What was accepted obeys the rules it was checked against.
  if (!parse_version(release->launcher.latest) || !parse_version(release->launcher.minimum) ||
      !is_fingerprint(release->pack.id) || !is_fingerprint(release->pack.manifest.sha256) ||
      release->client.empty()) {
    std::abort();
  }
  for (const ReleaseFile& file : release->client) {
    if (!is_valid_path(file.path) || !is_fingerprint(file.blob.sha256)) {
      std::abort();
    }
  }
  return 0;
}
