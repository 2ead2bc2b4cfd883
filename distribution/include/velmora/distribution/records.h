// The JSON mapping of the release document's and the pack manifest's records. parse_release and
// parse_manifest are the way to read those documents; this header is public so that a record is
// mapped once in the program (a second Record<Blob> elsewhere would silently break the one
// definition rule). ReleaseFile is read only, from the object form with the Blob's keys beside
// `path`.
#pragma once

#include <tuple>

#include "velmora/distribution/blob.h"
#include "velmora/distribution/manifest.h"
#include "velmora/distribution/release.h"
#include "velmora/json/json.h"

namespace velmora::distribution::detail {

// A ReleaseFile as the release document writes it: the Blob's keys beside the path.
struct FlatReleaseFile {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
};

}  // namespace velmora::distribution::detail

template <>
struct velmora::json::Record<velmora::distribution::Blob> {
  static constexpr auto fields =
      std::make_tuple(field("size", &distribution::Blob::size), field("sha256", &distribution::Blob::sha256));
};

template <>
struct velmora::json::Record<velmora::distribution::Header> {
  static constexpr auto fields = std::make_tuple(field("format", &distribution::Header::format));
};

template <>
struct velmora::json::Record<velmora::distribution::LauncherRelease> {
  using R = distribution::LauncherRelease;
  static constexpr auto fields = std::make_tuple(field("latest", &R::latest), field("minimum", &R::minimum),
                                                 field("download", &R::download),
                                                 field("executable", &R::executable, Presence::Omittable));
};

template <>
struct velmora::json::Record<velmora::distribution::detail::FlatReleaseFile> {
  using R = distribution::detail::FlatReleaseFile;
  static constexpr Forms forms = Forms::ObjectOnly;
  static constexpr auto fields =
      std::make_tuple(field("path", &R::path), field("size", &R::size), field("sha256", &R::sha256));
};

template <>
struct velmora::json::Codec<velmora::distribution::ReleaseFile> {
  static Result<distribution::ReleaseFile, Error> read(const Value& value) {
    auto flat = json::read<distribution::detail::FlatReleaseFile>(value);
    if (!flat) {
      return fail(std::move(flat.error()));
    }
    return distribution::ReleaseFile{std::move(flat->path), {flat->size, std::move(flat->sha256)}};
  }
};

template <>
struct velmora::json::Record<velmora::distribution::PackRelease> {
  using R = distribution::PackRelease;
  static constexpr auto fields = std::make_tuple(field("id", &R::id), field("manifest", &R::manifest));
};

template <>
struct velmora::json::Record<velmora::distribution::Release> {
  using R = distribution::Release;
  static constexpr auto fields =
      std::make_tuple(field("format", &R::format), field("version", &R::version),
                      field("launcher", &R::launcher), field("client", &R::client), field("pack", &R::pack));
};

template <>
struct velmora::json::Record<velmora::distribution::Settings> {
  using R = distribution::Settings;
  static constexpr auto fields =
      std::make_tuple(field("webp_quality", &R::webp_quality), field("lossy", &R::lossy),
                      field("brotli_quality", &R::brotli_quality));
};

template <>
struct velmora::json::Record<velmora::distribution::Entry> {
  using R = distribution::Entry;
  static constexpr auto fields =
      std::make_tuple(field("path", &R::path), field("size", &R::size), field("sha256", &R::sha256),
                      field("source", &R::source, Presence::Omittable));
};

template <>
struct velmora::json::Record<velmora::distribution::Manifest> {
  using R = distribution::Manifest;
  // `partial` may be left out of an object (false) but not of the array form, and is never null.
  static constexpr auto fields = std::make_tuple(field("format", &R::format), field("id", &R::id),
                                                 field("partial", &R::partial, Presence::Optional),
                                                 field("settings", &R::settings), field("files", &R::files));
};
