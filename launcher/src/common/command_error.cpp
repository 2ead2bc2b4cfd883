/*
 * Turns a CommandError's tag, plus the text some tags carry, into the French message the page
 * shows and a coarse kind the page can branch on. serialize writes both into a caller's writer as
 * a two-key object, and to_json wraps that with a fresh writer.
 */
#include "common/command_error.h"

#include <fmt/format.h>

namespace velmora::common {

std::string CommandError::message() const {
  switch (tag_) {
    case Tag::InvalidSettings:
      return fmt::format("Réglages du lanceur invalides : {}", text_);
    case Tag::Unreachable:
      return "Le serveur de Velmora est injoignable. Vérifiez votre connexion et réessayez.";
    case Tag::UnreadableReply:
      return "Réponse du serveur illisible : mettez le lanceur à jour.";
    case Tag::Refused:
    // Refused and SignedOut show their carried text unchanged. Tags built without text get fixed
    // messages instead.
    case Tag::SignedOut:
      return text_;
    case Tag::NotSignedIn:
      return "Connectez-vous d'abord.";
    case Tag::NotUpToDate:
      return "Le jeu n'est pas encore à jour : attendez la fin de la mise à jour.";
    case Tag::Launch:
      return fmt::format("Le jeu n'a pas pu être lancé : {}", text_);
    case Tag::InstallDir:
      return fmt::format("Dossier d'installation impossible : {}", text_);
  }
  // Reached only for a tag value outside the enum; the carried text is then the message.
  return text_;
}

// SignedOut and NotSignedIn share "signedOut", so the page handles both as a lost session. Every
// other tag, UnreadableReply included, falls to "error".
std::string_view CommandError::kind() const {
  switch (tag_) {
    case Tag::Unreachable:
      return "unreachable";
    case Tag::SignedOut:
    case Tag::NotSignedIn:
      return "signedOut";
    default:
      return "error";
  }
}

void CommandError::serialize(json::Writer& writer) const {
  writer.begin_object().key("kind").string(kind()).key("message").string(message()).end_object();
}

std::string CommandError::to_json() const {
  json::Writer writer;
  serialize(writer);
  return writer.take();
}

}  // namespace velmora::common
