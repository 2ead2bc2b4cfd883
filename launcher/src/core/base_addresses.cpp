/*
 * Builds the site, API and game base addresses, each either from its environment variable or a
 * default. Every value goes through net::normalize_base_url, and the first refusal becomes the
 * result.
 */
#include "core/base_addresses.h"

#include "net/http.h"
#include "platform/paths.h"
#include "velmora/base/text.h"

namespace velmora::core {
namespace {

// An empty or non-UTF-8 value is treated exactly like an absent one, so the default applies.
std::optional<std::string> setting(const char* name) {
  auto value = platform::environment(name);
  if (!value || value->empty() || !text::is_valid_utf8(*value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

common::CommandResult<BaseAddresses> read_base_addresses(std::string_view builtin_site) {
  const auto site_value = setting("VELMORA_SITE");
  auto site = net::normalize_base_url(site_value ? std::string_view(*site_value) : builtin_site);
  if (!site) {
    return fail(site.error());
  }
  // The API address defaults to the already normalized site.
  std::string api = *site;
  if (const auto value = setting("VELMORA_API")) {
    auto normalized = net::normalize_base_url(*value);
    if (!normalized) {
      return fail(normalized.error());
    }
    api = std::move(*normalized);
  }
  // Derived from the normalized site, never from VELMORA_API, so setting only the API leaves the
  // game address under the site.
  std::string game = *site + "/jeu";
  if (const auto value = setting("VELMORA_JEU")) {
    auto normalized = net::normalize_base_url(*value);
    if (!normalized) {
      return fail(normalized.error());
    }
    game = std::move(*normalized);
  }
  return BaseAddresses{std::move(*site), std::move(api), std::move(game)};
}

}  // namespace velmora::core
