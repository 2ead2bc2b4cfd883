/*
 * Reads and checks a published release document. parse_release parses the bytes once into a tree
 * and reads a Header to refuse unknown formats with their own message. It then maps the whole
 * Release and runs check, which covers the launcher versions and download path, every fingerprint,
 * and the client file list. Each failure is returned as a French message, and only the first one
 * found is reported.
 */
#include "velmora/distribution/release.h"

#include <string>

#include "velmora/base/text.h"
#include "velmora/distribution/path_rules.h"
#include "velmora/distribution/records.h"

namespace velmora::distribution {
namespace {

std::string unreadable(const json::Error& error) {
  return "version publiée illisible : " + error.description;
}

bool is_site_path(std::string_view download) {
  return download.starts_with('/') && !download.starts_with("//") &&
         download.find('\\') == std::string_view::npos;
}

// The checks that come after the document has been read whole; the first failure wins.
Result<void, std::string> check(const Release& release) {
  // latest and minimum must both parse as three-part versions, and the first bad one is named.
  for (const std::string* text : {&release.launcher.latest, &release.launcher.minimum}) {
    if (!parse_version(*text)) {
      return fail("version du lanceur invalide : " + *text);
    }
  }
  if (!is_site_path(release.launcher.download)) {
    return fail("téléchargement du lanceur hors du site : " + release.launcher.download);
  }
  // The executable entry is optional, so its fingerprint is checked only when it is present.
  if (release.launcher.executable && !is_fingerprint(release.launcher.executable->sha256)) {
    return fail("empreinte invalide : " + release.launcher.executable->sha256);
  }
  if (!is_fingerprint(release.pack.id)) {
    return fail(std::string("empreinte du paquet invalide"));
  }
  if (!is_fingerprint(release.pack.manifest.sha256)) {
    return fail("empreinte invalide : " + release.pack.manifest.sha256);
  }
  if (release.client.empty()) {
    return fail(std::string("aucun fichier du client"));
  }
  for (const ReleaseFile& file : release.client) {
    if (!is_fingerprint(file.blob.sha256)) {
      return fail("empreinte invalide : " + file.blob.sha256);
    }
    // Client files sit directly in the install folder, so any "/" is refused on top of the general
    // path rules.
    if (!is_valid_path(file.path) || file.path.find('/') != std::string::npos) {
      return fail("fichier du client invalide : " + file.path);
    }
    // Compared ignoring ASCII case, so "GAME" is refused as well as "game".
    if (text::equals_ignoring_ascii_case(file.path, "game")) {
      return fail(std::string("le client ne peut pas s'appeler comme le paquet"));
    }
  }
  return {};
}

}  // namespace

Result<Release, std::string> parse_release(std::string_view bytes) {
  // One parse serves both reads: the header first, so that a document of another format is told
  // apart from a damaged one, then the whole release.
  const Result<json::Value, json::Error> document = json::parse(bytes);
  if (!document) {
    return fail(unreadable(document.error()));
  }
  const Result<Header, json::Error> header = json::read<Header>(*document);
  if (!header) {
    return fail(unreadable(header.error()));
  }
  // Only format 1 is known. Checking it before the full read gives a newer document a format
  // message instead of a field error.
  if (header->format != 1) {
    return fail("format de version " + std::to_string(header->format) + " inconnu");
  }
  // Maps the same parsed tree a second time, now as a whole Release.
  Result<Release, json::Error> release = json::read<Release>(*document);
  if (!release) {
    return fail(unreadable(release.error()));
  }
  if (Result<void, std::string> checked = check(*release); !checked) {
    return fail(std::move(checked.error()));
  }
  return std::move(*release);
}

}  // namespace velmora::distribution
