// The fixed description of the application handed to the window shell: identity, the one window,
// the content security policy of its pages, which operations each window may call, the embedded web
// assets and the page script object. Built from constants fixed when the program is built; nothing
// is read from disk or the environment. A value type, safe to copy and to read from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/embedded_web.h"

namespace velmora::core {

using embedded::EmbeddedAsset;
using embedded::EmbeddedIcon;

// The shell's own operations that subscribe the page to an event and end a subscription.
inline constexpr std::string_view kListenOperation = "listen";
inline constexpr std::string_view kUnlistenOperation = "unlisten";

struct WindowConfig {
  std::string label;
  std::string page;
  std::string title;
  int width = 0;
  int height = 0;
  bool resizable = false;
  bool centred = true;
};

// What one window's pages may call. Granted to the application's own embedded pages only: no
// remote origin is granted anything.
struct WindowPermission {
  std::string window;
  std::vector<std::string> operations;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string package_name;
  WindowConfig window;
  // The policy of every page, without the script hash (the shell adds it to script-src).
  std::string content_security_policy;
  std::string script_hash;  // "'sha256-…'", 53 characters
  std::vector<WindowPermission> permissions;
  std::span<const EmbeddedAsset> assets;
  std::span<const EmbeddedIcon> icons;
  std::string page_object_script;

  // The asset at exactly `path` ("/index.html"); null when there is none.
  [[nodiscard]] const EmbeddedAsset* find_asset(std::string_view path) const;
  // True when `window`'s pages may call `operation`.
  [[nodiscard]] bool permits(std::string_view window, std::string_view operation) const;
};

[[nodiscard]] AppContext app_context();

}  // namespace velmora::core
