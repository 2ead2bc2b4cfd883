// What the build compiled into the program from web/ and icons/: the page's eight assets, each
// Brotli-compressed with its original size, the script hash of launcher.js, the page script
// object and the window icons. Read-only data; usable from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace velmora::core::embedded {

struct EmbeddedAsset {
  std::string_view path;          // "/index.html", "/images/sanctuaire.webp", …
  std::string_view content_type;  // "text/html", …
  std::span<const unsigned char> brotli;
  std::size_t original_size;
};

struct EmbeddedIcon {
  int size;  // pixels square
  std::span<const unsigned char> png;
};

[[nodiscard]] std::span<const EmbeddedAsset> assets();
[[nodiscard]] std::span<const EmbeddedIcon> icons();

// "'sha256-<Base64 of the SHA-256 of launcher.js>'", single quotes included.
[[nodiscard]] std::string_view script_hash();

// The script that defines the page's `velmora` object (shell/gtk/page_object.js).
[[nodiscard]] std::string_view page_object_script();

}  // namespace velmora::core::embedded
