/*
 * Normalizes a site address for requests: trims white space, strips every trailing slash, then
 * accepts it only with an http or https prefix.
 */
#include <string>

#include "net/http.h"
#include "velmora/base/text.h"

namespace velmora::net {

common::CommandResult<std::string> normalize_base_url(std::string_view value) {
  std::string_view trimmed = text::trim_white_space(value);
  while (trimmed.ends_with('/')) {
    trimmed.remove_suffix(1);
  }
  // Byte for byte: "HTTPS://" is refused.
  if (trimmed.starts_with("https://") || trimmed.starts_with("http://")) {
    return std::string(trimmed);
  }
  return fail(common::CommandError::invalid_settings("adresse du site invalide : " + std::string(trimmed)));
}

}  // namespace velmora::net
