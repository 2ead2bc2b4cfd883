// What the asset scheme answers for one request: the decoded asset with its content type and, for
// an HTML page, the content security policy with the script hash; a plain 404 for any other path,
// and a 500 for an asset that does not decode.
// Pure functions; no GTK. Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_context.h"
#include "velmora/base/result.h"

namespace velmora::shell::gtk {

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> content_security_policy;  // sent on HTML pages only
};

// The policy with `script_hash` added to the sources of script-src.
[[nodiscard]] std::string policy_with_script_hash(std::string_view policy, std::string_view script_hash);

// The asset's bytes, Brotli-decoded; an error when the stream is damaged or does not decode to
// exactly the recorded size.
[[nodiscard]] Result<std::string, std::string> decode_asset(const core::EmbeddedAsset& asset);

// The answer for a request of `path` ("/index.html"; looked up exactly as given).
[[nodiscard]] AssetResponse respond_to(const core::AppContext& context, std::string_view path);

}  // namespace velmora::shell::gtk
