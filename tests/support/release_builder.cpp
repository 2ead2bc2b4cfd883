/*
 * Writes a release folder from in-memory files. Each file's SHA-256 names a content-addressed
 * object. The pack manifest lists the game/ files and is stored as an object itself, and
 * version.json, written last, points at that manifest by size and fingerprint. Objects go through
 * store_object, which skips existing ones; version.json goes through write_bytes, which
 * overwrites. A failure returns the first error and leaves whatever was written before it in
 * place.
 */
#include "release_builder.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

#include "velmora/json/json.h"

namespace velmora::testing {
namespace {

// Parent folders are created first. The stream's state after close covers both the open and the
// write, so either one failing gives the same "write failed" message.
Result<void, std::string> write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) {
    return fail(path.string() + ": " + error.message());
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    return fail(path.string() + ": write failed");
  }
  return {};
}

// Objects never change once written: an existing one is left alone.
Result<void, std::string> store_object(const std::filesystem::path& root, std::string_view sha256,
                                       std::string_view bytes) {
  const std::filesystem::path path = object_path(root, sha256);
  std::error_code error;
  if (std::filesystem::exists(path, error)) {
    return {};
  }
  return write_bytes(path, bytes);
}

// Both documents describe a blob by the same two members: its byte count and its fingerprint.
void write_blob_members(json::Writer& writer, std::string_view content, std::string_view sha256) {
  writer.key("size").unsigned_integer(content.size());
  writer.key("sha256").string(sha256);
}

// Appends raw members before the closing brace of a compact object.
std::string with_extra(std::string text, std::string_view extra) {
  // text must end with the object's closing brace: {"a":1} with extra "b":2 becomes {"a":1,"b":2}.
  if (!extra.empty()) {
    text.insert(text.size() - 1, "," + std::string(extra));
  }
  return text;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // EVP_Digest sets length to 32 for SHA-256, and each byte becomes two digits, high nibble first
  // (0xA7 gives "a7"), so the result has 64 digits.
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kDigits[digest[i] >> 4]);
    text.push_back(kDigits[digest[i] & 0x0F]);
  }
  return text;
}

std::filesystem::path object_path(const std::filesystem::path& root, std::string_view sha256) {
  // A fingerprint starting "3f9c" lands in <root>/objets/3f/, with the whole fingerprint as the
  // file name.
  return root / "objets" / std::string(sha256.substr(0, 2)) / std::string(sha256);
}

Result<PublishedRelease, std::string> publish_release(const std::filesystem::path& root,
                                                      std::span<const PublishedFile> files,
                                                      const ReleaseOptions& options) {
  PublishedRelease release;
  // Without an explicit id, the same version always gives the same pack id: the fingerprint of
  // "pack " followed by the version.
  release.pack_id = options.pack_id.value_or(sha256_hex("pack " + options.version));
  // A path listed in options.unstored is still hashed and published, but gets no object.
  const auto stored = [&](const PublishedFile& file) {
    return std::find(options.unstored.begin(), options.unstored.end(), file.path) == options.unstored.end();
  };

  json::Writer manifest;
  manifest.begin_object();
  manifest.key("format").unsigned_integer(1);
  manifest.key("id").string(release.pack_id);
  manifest.key("partial").boolean(false);
  manifest.key("settings").begin_object();
  manifest.key("webp_quality").number(90);
  manifest.key("lossy").begin_array().end_array();
  manifest.key("brotli_quality").unsigned_integer(9);
  manifest.end_object();
  manifest.key("files").begin_array();
  // Every file is hashed and, unless unstored, stored. Only game/ paths enter the manifest, with
  // the prefix cut, so "game/data/a.bin" is listed as "data/a.bin". A path with "/" outside game/
  // is stored but listed nowhere.
  for (const PublishedFile& file : files) {
    const std::string sha = sha256_hex(file.content);
    release.sha256[file.path] = sha;
    if (stored(file)) {
      if (auto written = store_object(root, sha, file.content); !written) {
        return fail(written.error());
      }
    }
    if (file.path.starts_with("game/")) {
      manifest.begin_object();
      manifest.key("path").string(std::string_view(file.path).substr(5));
      write_blob_members(manifest, file.content, sha);
      manifest.end_object();
    }
  }
  manifest.end_array();
  manifest.end_object();
  // The extra members are added before hashing, so manifest_sha256 and the stored object both
  // cover them.
  release.manifest = with_extra(manifest.take(), options.manifest_extra);
  release.manifest_sha256 = sha256_hex(release.manifest);
  if (auto written = store_object(root, release.manifest_sha256, release.manifest); !written) {
    return fail(written.error());
  }

  json::Writer document;
  document.begin_object();
  document.key("format").unsigned_integer(1);
  document.key("version").string(options.version);
  document.key("launcher").begin_object();
  document.key("latest").string(options.latest);
  document.key("minimum").string(options.minimum);
  document.key("download").string(options.download);
  // The executable object and its entry exist only when bytes were given; otherwise
  // executable_sha256 stays empty.
  if (options.executable) {
    release.executable_sha256 = sha256_hex(*options.executable);
    if (auto written = store_object(root, *release.executable_sha256, *options.executable); !written) {
      return fail(written.error());
    }
    document.key("executable").begin_object();
    write_blob_members(document, *options.executable, *release.executable_sha256);
    document.end_object();
  }
  document.end_object();
  document.key("client").begin_array();
  for (const PublishedFile& file : files) {
    // Client entries are the paths without "/", and they reuse the fingerprints recorded in the
    // first loop.
    if (file.path.find('/') == std::string::npos) {
      document.begin_object();
      document.key("path").string(file.path);
      write_blob_members(document, file.content, release.sha256[file.path]);
      document.end_object();
    }
  }
  document.end_array();
  document.key("pack").begin_object();
  document.key("id").string(release.pack_id);
  document.key("manifest").begin_object();
  write_blob_members(document, release.manifest, release.manifest_sha256);
  document.end_object();
  document.end_object();
  document.end_object();
  release.version_json = with_extra(document.take(), options.release_extra);
  // version.json is written last and not as an object, so a new publish replaces it while older
  // objects stay.
  if (auto written = write_bytes(root / "version.json", release.version_json); !written) {
    return fail(written.error());
  }
  return release;
}

Result<PublishedRelease, std::string> publish_release(const std::filesystem::path& root,
                                                      std::initializer_list<PublishedFile> files,
                                                      const ReleaseOptions& options) {
  // The span views the initializer list's array, which lives until this call returns.
  return publish_release(root, std::span<const PublishedFile>(files.begin(), files.size()), options);
}

}  // namespace velmora::testing
