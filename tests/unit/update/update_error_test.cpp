/*
 * Checks the display texts of UpdateError and FetchError, and how system error codes and fetch
 * failures map onto UpdateError variants. Texts are compared as exact strings. Where a message
 * ends with a system error's own text, the expected string is built from the same std::error_code,
 * so it holds whatever the platform's wording is. map_io_error sorts codes into GameRunning,
 * DiskFull or Write. map_fetch_error sorts write failures the same way, turns Unreachable into
 * Unreachable, and keeps every other failure as Download together with its path.
 */
#include "update/update_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "velmora/distribution/release.h"

namespace velmora::testing {
namespace {

using namespace update;

// A code in the system category, whose message() gives the operating system's text for that value.
std::error_code os_error(int value) {
  return {value, std::system_category()};
}

TEST(UpdateError, DisplayTexts) {
  // The notice's contents do not appear in the LauncherRequired text; only the variant matters
  // here.
  const common::LauncherNotice notice{"0.3.0", "https://site/telecharger", true};
  struct Case {
    UpdateError error;
    std::string text;
  };
  const Case cases[] = {
      {{UpdateError::Unreachable{}},
       "Le site de Velmora est injoignable. Vérifiez votre connexion et réessayez."},
      {{UpdateError::BadRelease{"champ manquant"}}, "La version publiée est illisible : champ manquant"},
      {{UpdateError::LauncherRequired{notice}},
       "Une nouvelle version du lanceur est nécessaire : téléchargez-la sur le site."},
      {{UpdateError::Download{"game/a.pak", FetchError{FetchError::NotFound{404}}}},
       "Téléchargement de game/a.pak impossible : fichier absent du site (404 Not Found)"},
      {{UpdateError::Download{"game/paquet.json", FetchError{FetchError::Corrupt{}}}},
       "Téléchargement de game/paquet.json impossible : le fichier reçu est corrompu"},
      {{UpdateError::GameRunning{}}, "Le jeu est ouvert : fermez-le pour terminer la mise à jour."},
      {{UpdateError::DiskFull{}}, "Espace disque insuffisant pour installer le jeu."},
      {{UpdateError::Write{IoError::other("tâche interrompue")}},
       "Écriture dans le dossier du jeu impossible : tâche interrompue"},
      {{UpdateError::Write{IoError(os_error(EIO))}},
       "Écriture dans le dossier du jeu impossible : " + os_error(EIO).message()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
  }
}

TEST(FetchError, DisplayTexts) {
  struct Case {
    FetchError error;
    std::string text;
  };
  const Case cases[] = {
      {{FetchError::Unreachable{}}, "site injoignable"},
      {{FetchError::NotFound{403}}, "fichier absent du site (403 Forbidden)"},
      {{FetchError::NotFound{404}}, "fichier absent du site (404 Not Found)"},
      {{FetchError::NotFound{410}}, "fichier absent du site (410 Gone)"},
      {{FetchError::Corrupt{}}, "le fichier reçu est corrompu"},
      {{FetchError::Write{IoError(os_error(EROFS))}}, "écriture impossible : " + os_error(EROFS).message()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
  }
}

TEST(UpdateError, ReleaseTextFollowsThePrefixUnchanged) {
  // Format 2 is rejected by parse_release, and that error text becomes the BadRelease payload.
  const auto release = distribution::parse_release(R"({"format": 2})");
  ASSERT_FALSE(release);
  EXPECT_EQ(UpdateError{UpdateError::BadRelease{release.error()}}.message(),
            "La version publiée est illisible : format de version 2 inconnu");
  // The payload follows the prefix unchanged, even when it begins with similar words.
  EXPECT_EQ(UpdateError{UpdateError::BadRelease{"version publiée illisible : x"}}.message(),
            "La version publiée est illisible : version publiée illisible : x");
}

TEST(MapIoError, ClassifiesBySystemCode) {
  struct Case {
    std::error_code code;
    std::size_t variant;
  };
  // Indexes are taken from built values, so the test does not depend on the order in which the
  // variants are declared.
  const std::size_t game_running = UpdateError{UpdateError::GameRunning{}}.value.index();
  const std::size_t disk_full = UpdateError{UpdateError::DiskFull{}}.value.index();
  const std::size_t write = UpdateError{UpdateError::Write{IoError::other("")}}.value.index();
  // Codes in the system category and std::errc codes in the generic category must be classified
  // alike.
  const Case cases[] = {
      {os_error(ETXTBSY), game_running},
      {os_error(EBUSY), game_running},
      {std::make_error_code(std::errc::text_file_busy), game_running},
      {os_error(ENOSPC), disk_full},
      {os_error(EDQUOT), disk_full},
      {std::make_error_code(std::errc::no_space_on_device), disk_full},
      // Access rights say nothing about the game being open.
      {os_error(EACCES), write},
      {os_error(EPERM), write},
      {std::make_error_code(std::errc::permission_denied), write},
      {os_error(EROFS), write},
      {os_error(ENOENT), write},
      {os_error(EIO), write},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map_io_error(c.code).value.index(), c.variant) << c.code.message();
  }
}

TEST(MapIoError, WriteKeepsTheError) {
  EXPECT_EQ(map_io_error(os_error(EACCES)).message(),
            "Écriture dans le dossier du jeu impossible : Permission denied");
  // Write keeps the exact code, and equality compares that payload as well as the variant.
  EXPECT_EQ(map_io_error(os_error(ENOENT)), (UpdateError{UpdateError::Write{IoError(os_error(ENOENT))}}));
  EXPECT_EQ(map_io_error(IoError::other("la tâche a échoué")),
            (UpdateError{UpdateError::Write{IoError::other("la tâche a échoué")}}));
}

TEST(MapFetchError, ClassifiesTheDownloadFailure) {
  EXPECT_EQ(map_fetch_error("game/a", FetchError{FetchError::Unreachable{}}),
            UpdateError{UpdateError::Unreachable{}});
  // Write failures during a fetch go through the same classification as map_io_error: ENOSPC gives
  // DiskFull, ETXTBSY gives GameRunning, and anything else stays Write.
  EXPECT_EQ(map_fetch_error("game/a", FetchError{FetchError::Write{IoError(os_error(ENOSPC))}}),
            UpdateError{UpdateError::DiskFull{}});
  EXPECT_EQ(map_fetch_error("game/a", FetchError{FetchError::Write{IoError(os_error(ETXTBSY))}}),
            UpdateError{UpdateError::GameRunning{}});
  EXPECT_EQ(map_fetch_error("game/a", FetchError{FetchError::Write{IoError(os_error(EACCES))}}),
            (UpdateError{UpdateError::Write{IoError(os_error(EACCES))}}));
  EXPECT_EQ(map_fetch_error("game/a", FetchError{FetchError::Write{IoError(os_error(EIO))}}),
            (UpdateError{UpdateError::Write{IoError(os_error(EIO))}}));
  // Failures that are not about writing or reaching the site keep the listed path alongside the
  // fetch error.
  EXPECT_EQ(map_fetch_error("game/a", FetchError{FetchError::NotFound{410}}),
            (UpdateError{UpdateError::Download{"game/a", FetchError{FetchError::NotFound{410}}}}));
  EXPECT_EQ(map_fetch_error("client.bin", FetchError{FetchError::Corrupt{}}),
            (UpdateError{UpdateError::Download{"client.bin", FetchError{FetchError::Corrupt{}}}}));
}

}  // namespace
}  // namespace velmora::testing
