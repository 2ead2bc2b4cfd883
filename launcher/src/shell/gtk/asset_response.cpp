/*
 * Answers a request path with an embedded asset. The asset is looked up, decompressed with Brotli
 * and, for HTML, given the context's content security policy with the script hash added to its
 * script-src directive.
 */
#include "shell/gtk/asset_response.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>

namespace velmora::shell::gtk {

std::string policy_with_script_hash(std::string_view policy, std::string_view script_hash) {
  std::string out(policy);
  constexpr std::string_view kDirective = "script-src";
  std::size_t start = 0;
  while (start < out.size()) {
    // Each pass looks at one ';'-separated directive; with no ';' left, `end` is the string's end.
    // Example: "default-src 'self'; script-src 'self'" with hash H: the second part matches, and "
    // H" is inserted at its end.
    const std::size_t end = std::min(out.find(';', start), out.size());
    const std::size_t name = out.find_first_not_of(' ', start);
    // The check after the name rejects longer names such as script-src-elem. Only the first match
    // changes; a policy with none comes back unchanged.
    if (name < end && std::string_view(out).substr(name, end - name).starts_with(kDirective) &&
        (name + kDirective.size() == end || out[name + kDirective.size()] == ' ')) {
      out.insert(end, " " + std::string(script_hash));
      return out;
    }
    start = end + 1;
  }
  return out;
}

Result<std::string, std::string> decode_asset(const core::EmbeddedAsset& asset) {
  // One byte of room more than recorded, so that a longer stream is caught rather than cut.
  std::string decoded(asset.original_size + 1, '\0');
  std::size_t decoded_size = decoded.size();
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded_size,
                              reinterpret_cast<std::uint8_t*>(decoded.data()));
  // Example: a recorded size of 100 and a stream of 101 bytes fill the spare byte and fail the
  // size check; a longer stream fails in the decoder.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.original_size) {
    return fail("ressource embarquée illisible : " + std::string(asset.path));
  }
  decoded.resize(decoded_size);
  return decoded;
}

AssetResponse respond_to(const core::AppContext& context, std::string_view path) {
  const core::EmbeddedAsset* asset = context.find_asset(path);
  if (asset == nullptr) {
    return {
        .status = 404, .content_type = "text/plain", .body = "introuvable", .content_security_policy = {}};
  }
  auto body = decode_asset(*asset);
  if (!body) {
    return {.status = 500, .content_type = "text/plain", .body = body.error(), .content_security_policy = {}};
  }
  AssetResponse response{.status = 200,
                         .content_type = std::string(asset->content_type),
                         .body = std::move(*body),
                         .content_security_policy = {}};
  if (asset->content_type == "text/html") {
    response.content_security_policy =
        policy_with_script_hash(context.content_security_policy, context.script_hash);
  }
  return response;
}

}  // namespace velmora::shell::gtk
