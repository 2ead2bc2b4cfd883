// What the asset scheme answers.
#include "shell/gtk/asset_response.h"

#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

using namespace core;
using namespace shell::gtk;

// Only the HTML page carries a Content-Security-Policy. Its value is the same composition the
// context test pins, and scripts, styles and images get none.
TEST(AssetResponseTest, HtmlCarriesThePolicyOtherAssetsDoNot) {
  const AppContext context = app_context();
  const AssetResponse page = respond_to(context, "/index.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html");
  ASSERT_TRUE(page.content_security_policy);
  EXPECT_EQ(*page.content_security_policy,
            policy_with_script_hash(context.content_security_policy, context.script_hash));
  for (const std::string_view path : {"/launcher.js", "/launcher.css", "/images/sanctuaire.webp"}) {
    const AssetResponse asset = respond_to(context, path);
    EXPECT_EQ(asset.status, 200) << path;
    EXPECT_FALSE(asset.content_security_policy) << path;
  }
}

// Anything but an exact asset path gets a 404 as text/plain with no policy. This covers a
// near-miss name, a compressed-file suffix, a "../" path and a case change.
TEST(AssetResponseTest, AnyOtherPathIsAPlain404) {
  const AppContext context = app_context();
  for (const std::string_view path :
       {"/", "", "/index.htm", "/launcher.js.br", "/../web/index.html", "/Index.html"}) {
    const AssetResponse answer = respond_to(context, path);
    EXPECT_EQ(answer.status, 404) << path;
    EXPECT_EQ(answer.content_type, "text/plain") << path;
    EXPECT_FALSE(answer.content_security_policy) << path;
  }
}

// Four ways an asset record can be wrong. Each gives the same message, which names the asset's
// path.
TEST(AssetResponseTest, DamagedOrMisrecordedStreamsAreRefused) {
  const AppContext context = app_context();
  const EmbeddedAsset* real = context.find_asset("/launcher.css");
  ASSERT_NE(real, nullptr);
  // Dropping the last byte cuts the compressed stream short.
  std::vector<unsigned char> truncated(real->brotli.begin(), real->brotli.end() - 1);
  // Same length as the real stream, but every byte is 0xff.
  std::vector<unsigned char> garbage(real->brotli.size(), 0xff);
  const struct {
    const char* name;
    EmbeddedAsset asset;
  } cases[] = {
      {"truncated stream", {real->path, real->content_type, truncated, real->original_size}},
      {"not brotli", {real->path, real->content_type, garbage, real->original_size}},
      {"recorded size too small", {real->path, real->content_type, real->brotli, real->original_size - 1}},
      {"recorded size too large", {real->path, real->content_type, real->brotli, real->original_size + 1}},
  };
  // The two size cases show that the decoded length must equal original_size exactly; one byte off
  // either way is refused.
  for (const auto& c : cases) {
    const auto decoded = decode_asset(c.asset);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error(), "ressource embarquée illisible : /launcher.css") << c.name;
  }
}

// The hash is appended with one space at the end of the script-src directive only.
// "script-src-elem" is not taken for it, a bare "script-src" still gets the hash, and a policy
// without script-src comes back unchanged.
TEST(AssetResponseTest, ScriptHashGoesToTheEndOfScriptSrc) {
  const struct {
    std::string_view policy;
    std::string_view expected;
  } cases[] = {
      {"default-src 'self'; script-src 'self'; style-src 'self'",
       "default-src 'self'; script-src 'self' 'h'; style-src 'self'"},
      {"script-src 'self'", "script-src 'self' 'h'"},
      {"default-src 'self'; script-src", "default-src 'self'; script-src 'h'"},
      {"script-src-elem 'self'; script-src 'self'", "script-src-elem 'self'; script-src 'self' 'h'"},
      {"default-src 'self'", "default-src 'self'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(policy_with_script_hash(c.policy, "'h'"), c.expected) << c.policy;
  }
}

}  // namespace
}  // namespace velmora::testing
