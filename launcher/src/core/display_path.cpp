/*
 * Converts a native path to UTF-8 text for showing to the user.
 */
#include "core/display_path.h"

#include "velmora/base/text.h"

namespace velmora::core {

std::string display_path(const std::filesystem::path& path) {
  return text::to_utf8_lossy(path.native());
}

}  // namespace velmora::core
