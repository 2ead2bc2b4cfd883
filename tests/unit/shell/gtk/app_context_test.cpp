// The application context: the policy text, the script hash, the assets and the permission table
// the window is built from.

#include "core/app_context.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <set>

#include "common/build_info.h"
#include "core/command_table.h"
#include "shell/gtk/asset_response.h"

namespace velmora::testing {
namespace {

using namespace core;

// Reads from the source tree in binary mode, so the bytes match the embedded assets exactly. A
// file that cannot be opened is reported through EXPECT_TRUE, and an empty string is returned so
// the comparison that follows also fails.
std::string read_source_file(const std::string& relative) {
  std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "'sha256-<Base64>'" of `bytes`, computed here independently of the build's script.
std::string script_hash_of(std::string_view bytes) {
  // SHA-256 gives 32 bytes. Base64 of 32 bytes is 11 groups of 4, that is 44 characters, and
  // EVP_EncodeBlock adds a terminating NUL, hence 45.
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr), 1);
  std::array<unsigned char, 45> base64{};
  const int written = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest.size()));
  // `written` counts the 44 characters without the NUL. "'sha256-" (8) plus 44 plus the closing
  // quote makes 53, the length checked below.
  return "'sha256-" +
         std::string(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(written)) + "'";
}

// Pins the identity strings and the window's fixed 1100 by 680, non-resizable, centred layout.
TEST(AppContextTest, IdentityAndWindow) {
  const AppContext context = app_context();
  EXPECT_EQ(context.product_name, "Lanceur Velmora");
  EXPECT_EQ(context.version, "0.2.2");
  EXPECT_EQ(context.identifier, common::kAppId);
  EXPECT_EQ(
      context.description,
      "Lanceur de Velmora : installation et mises à jour du jeu, connexion au compte, bouton « Jouer »");
  EXPECT_EQ(context.package_name, "launcher");
  EXPECT_EQ(context.window.label, "main");
  EXPECT_EQ(context.window.page, "index.html");
  EXPECT_EQ(context.window.title, "Velmora");
  EXPECT_EQ(context.window.width, 1100);
  EXPECT_EQ(context.window.height, 680);
  EXPECT_FALSE(context.window.resizable);
  EXPECT_TRUE(context.window.centred);
}

// The served policy is the stored policy with the script hash added to script-src. All other
// directives stay as they are.
TEST(AppContextTest, PolicyServedWithTheScriptHash) {
  const AppContext context = app_context();
  EXPECT_EQ(shell::gtk::policy_with_script_hash(context.content_security_policy, context.script_hash),
            "default-src 'self'; script-src 'self' " + context.script_hash +
                "; style-src 'self'; img-src 'self' data:; font-src 'self'; connect-src ipc:");
}

// 32 bytes leave a remainder of 2 after 10 full groups of 3, so the Base64 ends in one '=' before
// the quote. The test compares against both the decoded embedded script and the source file, so a
// stale embed fails as surely as a wrong hash.
TEST(AppContextTest, ScriptHashIsThatOfTheEmbeddedAndTheSourceLauncherJs) {
  const AppContext context = app_context();
  ASSERT_EQ(context.script_hash.size(), 53u);
  EXPECT_TRUE(context.script_hash.starts_with("'sha256-"));
  EXPECT_TRUE(context.script_hash.ends_with("='"));
  const EmbeddedAsset* script = context.find_asset("/launcher.js");
  ASSERT_NE(script, nullptr);
  const auto decoded = shell::gtk::decode_asset(*script);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(context.script_hash, script_hash_of(*decoded));
  EXPECT_EQ(context.script_hash, script_hash_of(read_source_file("web/launcher.js")));
}

// The size check together with the eight lookups means the assets are exactly these paths, no
// more.
TEST(AppContextTest, EightAssetsDecodeToTheirSourceFiles) {
  const AppContext context = app_context();
  const std::array<std::pair<std::string_view, std::string_view>, 8> expected = {{
      {"/index.html", "text/html"},
      {"/launcher.js", "text/javascript"},
      {"/launcher.css", "text/css"},
      {"/fonts/inter-latin.woff2", "font/woff2"},
      {"/fonts/inter-OFL.txt", "text/plain"},
      {"/images/oeuf-nacre-or.svg", "image/svg+xml"},
      {"/images/ovelt-nacre-or.svg", "image/svg+xml"},
      {"/images/sanctuaire.webp", "image/webp"},
  }};
  ASSERT_EQ(context.assets.size(), expected.size());
  for (const auto& [path, type] : expected) {
    SCOPED_TRACE(path);
    const EmbeddedAsset* asset = context.find_asset(path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->content_type, type);
    // Asset paths begin with '/', so "web" + "/index.html" gives "web/index.html" in the source
    // tree.
    const std::string source = read_source_file("web" + std::string(path));
    EXPECT_EQ(asset->original_size, source.size());
    const auto decoded = shell::gtk::decode_asset(*asset);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, source);
  }
}

// The lookup does no normalising: case, a query, a trailing or doubled slash, "./" and bare
// folders all miss.
TEST(AppContextTest, AssetsAreFoundByTheirExactPathOnly) {
  const AppContext context = app_context();
  for (const std::string_view path : {"index.html", "/INDEX.html", "/index.html?x=1", "/index.html/",
                                      "//index.html", "/./index.html", "/fonts/", "/", ""}) {
    EXPECT_EQ(context.find_asset(path), nullptr) << path;
  }
  EXPECT_NE(context.find_asset("/index.html"), nullptr);
}

// Each icon must start with the 8-byte PNG signature. The sizes are compared as a vector, so their
// order matters too.
TEST(AppContextTest, SixWindowIcons) {
  const AppContext context = app_context();
  std::vector<int> sizes;
  for (const EmbeddedIcon& icon : context.icons) {
    sizes.push_back(icon.size);
    ASSERT_GE(icon.png.size(), 8u);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(icon.png.data()), 8), "\x89PNG\r\n\x1a\n");
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

// The test compares the grants against a fixed list and against the command table.
TEST(AppContextTest, MainWindowMayCallTheTenCommandsAndTheSubscriptionOperations) {
  const AppContext context = app_context();
  ASSERT_EQ(context.permissions.size(), 1u);
  EXPECT_EQ(context.permissions[0].window, "main");
  const std::set<std::string> granted(context.permissions[0].operations.begin(),
                                      context.permissions[0].operations.end());
  EXPECT_EQ(granted, (std::set<std::string>{"choose_install_dir", "connect", "disconnect", "news",
                                            "open_install_dir", "open_link", "overview", "play", "restore",
                                            "update", "listen", "unlisten"}));
  // The count equal to the set's size means no operation is granted twice.
  EXPECT_EQ(context.permissions[0].operations.size(), granted.size());
  // Derived from the command table: every row is granted, and nothing beyond the two shell operations.
  std::set<std::string> table;
  // Every command name plus the two subscription operations must equal the grant exactly.
  for (const core::Command& command : core::command_table()) {
    table.emplace(command.name);
  }
  table.emplace(kListenOperation);
  table.emplace(kUnlistenOperation);
  EXPECT_EQ(granted, table);
}

// Each field is searched between newlines so that only a whole line matches. Icon keeps its
// configure placeholder.
TEST(AppContextTest, DesktopEntryCarriesTheSameIdentity) {
  const AppContext context = app_context();
  const std::string entry = read_source_file("launcher/desktop/launcher.desktop.in");
  EXPECT_NE(entry.find("\nName=" + context.product_name + "\n"), std::string::npos);
  EXPECT_NE(entry.find("\nComment=" + context.description + "\n"), std::string::npos);
  EXPECT_NE(entry.find("\nIcon=@VELMORA_APP_ID@\n"), std::string::npos);
  EXPECT_NE(entry.find("\nCategories=Game;\n"), std::string::npos);
}

}  // namespace
}  // namespace velmora::testing
