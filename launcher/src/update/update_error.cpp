/*
 * Turns update failures into the French texts the player sees and sorts low-level failures into
 * UpdateError cases. FetchError::message and UpdateError::message each visit their variant with
 * one lambda per alternative, built with Overloaded. map_io_error classifies a system error by
 * platform::error_kind. map_fetch_error routes a download's write failure through map_io_error, so
 * a full disk or a busy file reads the same whether it happened while downloading or while
 * installing. Every function here is a plain conversion with no shared state.
 */
#include "update/update_error.h"

#include <fmt/format.h>

#include "net/http.h"
#include "platform/error_kind.h"

namespace velmora::update {
namespace {

// Merges several lambdas into one callable, so std::visit picks the lambda whose parameter matches
// the held alternative.
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduction guide: lets `Overloaded{...}` take its template arguments from the lambdas.
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string FetchError::message() const {
  return std::visit(
      Overloaded{
          [](const Unreachable&) { return std::string("site injoignable"); },
          [](const NotFound& e) {
            return fmt::format("fichier absent du site ({})", net::status_text(e.status));
          },
          [](const Corrupt&) { return std::string("le fichier reçu est corrompu"); },
          [](const Write& e) { return fmt::format("écriture impossible : {}", e.error.message()); },
      },
      value);
}

std::string UpdateError::message() const {
  return std::visit(
      Overloaded{
          [](const Unreachable&) {
            return std::string("Le site de Velmora est injoignable. Vérifiez votre connexion et réessayez.");
          },
          [](const BadRelease& e) { return fmt::format("La version publiée est illisible : {}", e.text); },
          [](const LauncherRequired&) {
            return std::string(
                "Une nouvelle version du lanceur est nécessaire : téléchargez-la sur le site.");
          },
          [](const Download& e) {
            return fmt::format("Téléchargement de {} impossible : {}", e.path, e.error.message());
          },
          [](const GameRunning&) {
            return std::string("Le jeu est ouvert : fermez-le pour terminer la mise à jour.");
          },
          [](const DiskFull&) { return std::string("Espace disque insuffisant pour installer le jeu."); },
          [](const Write& e) {
            return fmt::format("Écriture dans le dossier du jeu impossible : {}", e.error.message());
          },
      },
      value);
}

UpdateError map_io_error(const IoError& error) {
  // Only FileInUse and NoSpace get their own case; Other leaves the switch and ends as Write
  // below.
  switch (platform::error_kind(error.code())) {
    case platform::ErrorKind::FileInUse:
      return {UpdateError::GameRunning{}};
    case platform::ErrorKind::NoSpace:
      return {UpdateError::DiskFull{}};
    case platform::ErrorKind::Other:
      break;
  }
  // Write keeps the whole IoError so that message() can show the system's own text.
  return {UpdateError::Write{error}};
}

UpdateError map_io_error(std::error_code error) {
  return map_io_error(IoError(error));
}

UpdateError map_fetch_error(std::string path, FetchError error) {
  if (error.is<FetchError::Unreachable>()) {
    return {UpdateError::Unreachable{}};
  }
  // A write failure during a download is reported as an I/O failure and not as Download, so ENOSPC
  // while saving a fetched file becomes DiskFull.
  if (const auto* write = std::get_if<FetchError::Write>(&error.value)) {
    return map_io_error(write->error);
  }
  // Only NotFound and Corrupt reach here; they carry the failing file's path for the message.
  return {UpdateError::Download{std::move(path), std::move(error)}};
}

}  // namespace velmora::update
