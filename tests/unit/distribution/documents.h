// Well-formed release and manifest documents that a test changes one piece of.
#pragma once

#include <string>
#include <string_view>

namespace velmora::testing {

// Three distinct 64-digit lowercase hex strings, so each passes is_fingerprint. The tests use them
// as pack ids and file fingerprints that can be told apart.
inline const std::string kHashA(64, 'a');
inline const std::string kHashB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
inline const std::string kHashC(64, 'c');

// Wraps text in quotes with no escaping, so the text must hold no quote or backslash if the result
// is to stay valid JSON.
inline std::string json_string(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// size is spliced in as raw JSON text rather than a number, so a test can put in a fraction, an
// out-of-range value or a string to provoke a refusal.
inline std::string client_file(std::string_view path, std::string_view sha256 = kHashB,
                               std::string_view size = "10") {
  return R"({"path":")" + std::string(path) + R"(","size":)" + std::string(size) + R"(,"sha256":")" +
         std::string(sha256) + "\"}";
}

inline std::string launcher_record(std::string_view latest = "0.3.0", std::string_view minimum = "0.2.0",
                                   std::string_view download = "/lanceur/velmora") {
  return R"({"latest":")" + std::string(latest) + R"(","minimum":")" + std::string(minimum) +
         R"(","download":")" + std::string(download) + "\"}";
}

inline std::string pack_record(std::string_view id = kHashA, std::string_view manifest_sha256 = kHashC) {
  return R"({"id":")" + std::string(id) + R"(","manifest":{"size":120,"sha256":")" +
         std::string(manifest_sha256) + "\"}}";
}

// Each member is the JSON text of one key's value; an empty one leaves the key out.
struct ReleaseDoc {
  std::string format = "1";
  std::string version = "\"2024.06\"";
  std::string launcher = launcher_record();
  std::string client = "[" + client_file("client.exe") + "]";
  std::string pack = pack_record();
  std::string extra;  // further members, written first, each followed by ","

  // Example: with only format non-empty and extra empty, out grows from { to {"format":1, and then
  // the trailing comma is dropped, giving {"format":1}.
  [[nodiscard]] std::string text() const {
    std::string out = "{" + extra;
    const auto add = [&out](std::string_view key, const std::string& value) {
      if (!value.empty()) {
        out += "\"" + std::string(key) + "\":" + value + ",";
      }
    };
    add("format", format);
    add("version", version);
    add("launcher", launcher);
    add("client", client);
    add("pack", pack);
    // The comma is dropped only if some member was written. With every member and extra empty, out
    // is just { and the result is {}.
    if (out.back() == ',') {
      out.pop_back();
    }
    return out + "}";
  }
};

// Same shape as client_file, but with a default size of 5; the manifest tests use it for pack
// entries.
inline std::string entry(std::string_view path, std::string_view sha256 = kHashB,
                         std::string_view size = "5") {
  return R"({"path":")" + std::string(path) + R"(","size":)" + std::string(size) + R"(,"sha256":")" +
         std::string(sha256) + "\"}";
}

inline const std::string kSettings = R"({"webp_quality":82.5,"lossy":["images"],"brotli_quality":11})";

// Built like ReleaseDoc: each member is raw JSON for one key, an empty member drops the key, and
// extra is written before the others. That is how the tests add duplicate or unknown keys.
struct ManifestDoc {
  std::string format = "1";
  std::string id = json_string(kHashA);
  std::string partial = "false";
  std::string settings = kSettings;
  std::string files = "[" + entry("data/a.bin") + "]";
  std::string extra;

  [[nodiscard]] std::string text() const {
    std::string out = "{" + extra;
    const auto add = [&out](std::string_view key, const std::string& value) {
      if (!value.empty()) {
        out += "\"" + std::string(key) + "\":" + value + ",";
      }
    };
    add("format", format);
    add("id", id);
    add("partial", partial);
    add("settings", settings);
    add("files", files);
    if (out.back() == ',') {
      out.pop_back();
    }
    return out + "}";
  }
};

}  // namespace velmora::testing
