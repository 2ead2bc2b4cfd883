/*
 * Checks the JSON written for update progress records and command errors, and report_progress,
 * which stores a record in a LauncherState and emits it as a "maj" event. The report tests go
 * through FakeApplication, whose recorded events and failing emit show what reached the window. A
 * log sink set for one test captures the warning written when emit fails.
 */
#include <gtest/gtest.h>

#include "common/command_error.h"
#include "common/update_progress.h"
#include "core/launcher_state.h"
#include "core/report_progress.h"
#include "fake_application.h"
#include "velmora/base/log.h"

namespace velmora::testing {
namespace {

using namespace common;
using namespace core;

// Optional members are written as null rather than left out, and the keys use camelCase, so a
// default record always has the same ten keys.
TEST(ProgressJson, DefaultRecordWritesTenKeysWithNulls) {
  EXPECT_EQ(progress_json(UpdateProgress{}),
            R"({"phase":"checking","done":0,"total":0,"filesDone":0,"filesTotal":0,"speed":0,)"
            R"("etaSecs":null,"version":null,"message":null,"launcher":null})");
}

TEST(ProgressJson, EveryMemberInItsPlace) {
  UpdateProgress p;
  p.phase = UpdatePhase::Failed;
  // The largest 64-bit unsigned value must come out as exact integer digits, not rounded.
  p.done = 18446744073709551615u;
  p.total = 2;
  p.files_done = 3;
  p.files_total = 4;
  p.speed = 5;
  p.eta_secs = 6;
  // The quote is escaped, while the accented letters are written as they are.
  p.version = "1.4 \"été\"";
  p.message = "Une nouvelle version du lanceur est nécessaire : téléchargez-la sur le site.";
  p.launcher = LauncherNotice{"0.3.0", "https://s/telecharger", true};
  EXPECT_EQ(
      progress_json(p),
      R"({"phase":"failed","done":18446744073709551615,"total":2,"filesDone":3,"filesTotal":4,"speed":5,)"
      R"("etaSecs":6,"version":"1.4 \"été\"","message":"Une nouvelle version du lanceur est nécessaire : )"
      R"(téléchargez-la sur le site.","launcher":{"latest":"0.3.0","download":"https://s/telecharger",)"
      R"("required":true}})");
}

// Names are looked up from the enum's underlying values 0 to 6, so reordering UpdatePhase changes
// every name after the move.
TEST(ProgressJson, PhaseNamesInOrder) {
  const char* names[] = {"checking", "launcher", "scanning", "downloading", "installing", "ready", "failed"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(phase_name(static_cast<UpdatePhase>(i)), names[i]);
  }
}

// Only signed_out and not_signed_in give kind "signedOut", and unreachable gives "unreachable".
// Every other factory gives "error", with invalid_settings, launch and install_dir prefixing a
// fixed sentence to the text passed in.
TEST(CommandErrorJson, KindAndMessageForEveryVariant) {
  const struct {
    CommandError error;
    const char* json;
  } cases[] = {
      {CommandError::invalid_settings("adresse du site invalide : x"),
       R"({"kind":"error","message":"Réglages du lanceur invalides : adresse du site invalide : x"})"},
      {CommandError::unreachable(),
       R"({"kind":"unreachable","message":"Le serveur de Velmora est injoignable. Vérifiez votre connexion et réessayez."})"},
      {CommandError::unreadable_reply(),
       R"({"kind":"error","message":"Réponse du serveur illisible : mettez le lanceur à jour."})"},
      {CommandError::refused("Mot de passe incorrect."),
       R"({"kind":"error","message":"Mot de passe incorrect."})"},
      {CommandError::signed_out("Session expirée."), R"({"kind":"signedOut","message":"Session expirée."})"},
      {CommandError::not_signed_in(), R"({"kind":"signedOut","message":"Connectez-vous d'abord."})"},
      {CommandError::not_up_to_date(),
       R"({"kind":"error","message":"Le jeu n'est pas encore à jour : attendez la fin de la mise à jour."})"},
      {CommandError::launch("/j/client.exe est introuvable : vérifiez les fichiers"),
       R"({"kind":"error","message":"Le jeu n'a pas pu être lancé : /j/client.exe est introuvable : vérifiez les fichiers"})"},
      {CommandError::install_dir("Permission denied"),
       R"({"kind":"error","message":"Dossier d'installation impossible : Permission denied"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_json(), c.json);
  }
}

// The arguments are only what the LauncherState constructor needs here; the report tests read none
// of them.
std::unique_ptr<LauncherState> make_state() {
  return std::make_unique<LauncherState>(fail(CommandError::invalid_settings("x")), "https://s", "https://s",
                                         "https://s/jeu", std::nullopt, "/jeux", false);
}

TEST(ReportProgress, StoresTheRecordEvenWhenNoPageListens) {
  FakeApplication app;
  app.manage(make_state());
  // Marked running beforehand, to show that report_progress leaves this flag as it was.
  app.state()->update.with([](UpdateStatus& s) { s.running = true; });
  // Makes emit fail with "fenêtre fermée", whose text must then appear in the log line.
  app.emit_fails_ = true;
  std::vector<std::string> lines;
  log::set_sink([&](std::string_view line) { lines.emplace_back(line); });
  UpdateProgress ready;
  ready.phase = UpdatePhase::Ready;
  ready.version = "1.0";
  report_progress(app, ready);
  // The sink captures the local vector by reference, so it is cleared before any assertion can end
  // the test while the sink still points at it.
  log::set_sink(nullptr);

  // The record is stored even though emitting it failed.
  EXPECT_EQ(update_status_snapshot(*app.state()), ready);
  EXPECT_TRUE(app.state()->update.copy().running) << "the running mark is not the report's business";
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("progression non transmise à la fenêtre"), std::string::npos);
  EXPECT_NE(lines[0].find("fenêtre fermée"), std::string::npos);
}

TEST(ReportProgress, EmitsMajWithTheRecordAsPayload) {
  FakeApplication app;
  app.manage(make_state());
  report_progress(app, UpdateProgress{});
  // events() returns a fresh copy on each call, so both lookups see the same single entry.
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0], "maj " + progress_json(UpdateProgress{}));
}

}  // namespace
}  // namespace velmora::testing
