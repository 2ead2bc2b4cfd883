#include "core/display_path.h"

#include "velmora/base/text.h"

namespace velmora::launcher {

std::string display_path(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  std::string out;
  out.reserve(bytes.size());
  std::string_view rest(bytes);
  while (!rest.empty()) {
    if (static_cast<unsigned char>(rest[0]) < 0x80) {
      out += rest[0];
      rest.remove_prefix(1);
    } else if (const auto decoded = text::decode_utf8(rest)) {
      out.append(rest.substr(0, decoded->length));
      rest.remove_prefix(decoded->length);
    } else {
      out += "\xEF\xBF\xBD";
      rest.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace velmora::launcher
