// The three base addresses the launcher talks to, read once at start from the environment.
#pragma once

#include <string>
#include <string_view>

#include "common/build_info.h"
#include "common/command_error.h"

namespace velmora::core {

struct BaseAddresses {
  std::string site;
  std::string api;
  std::string game;
};

// VELMORA_SITE (else the built-in site), VELMORA_API (else the site), VELMORA_JEU (else the site
// followed by "/jeu"). A variable that is absent, empty or not UTF-8 counts as unset; the first
// refused value is the outcome.
[[nodiscard]] common::CommandResult<BaseAddresses> read_base_addresses(
    std::string_view builtin_site = common::kBuiltinSite);

}  // namespace velmora::core
