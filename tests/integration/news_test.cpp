// The news command through the real launcher process, against the fixture site's nouvelles.json.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "case_name.h"
#include "support/launcher_fixture.h"

namespace velmora::testing {
namespace {

constexpr std::size_t kNewsLimit = 65536;

// {"nouvelles":[]} followed by white space up to `size` bytes.
std::string padded_empty_list(std::size_t size) {
  // Pads with spaces after the 16-byte document, so the body stays valid JSON at any size of 16 or
  // more; a smaller size would cut the document short.
  std::string body = R"({"nouvelles":[]})";
  body.resize(size, ' ');
  return body;
}

// Quotes and escapes text as a JSON string, so a padded body or a long title can be placed inside
// the site configuration.
std::string json_string(std::string_view text) {
  std::string out;
  json::write_string(out, text);
  return out;
}

struct NewsCase {
  const char* name;
  std::optional<std::string> news;  // the "news" member of the site's configuration; none: a 404
  const char* site_suffix;          // appended to the site address given to the launcher
  // The reply expected from the news command, either ok with the cleaned list or a command error.
  Answer answer;
};

void PrintTo(const NewsCase& c, std::ostream* out) {
  *out << c.name;
}

class NewsTest : public LauncherFixture, public ::testing::WithParamInterface<NewsCase> {
 protected:
  bool needs_secret_service() const override { return false; }
};

// Each case configures the site, starts the launcher with the site address plus the suffix, and
// compares the reply. Exactly one GET must reach /nouvelles.json, even when the address ends in a
// slash and even when the answer is an error.
TEST_P(NewsTest, AnswersTheCleanedItemsOrTheError) {
  const NewsCase& c = GetParam();
  // Left unconfigured only in the NotFound case.
  if (c.news) {
    configure(R"({"news":)" + *c.news + "}");
  }
  auto launcher = start_launcher({{"VELMORA_SITE", site().url() + c.site_suffix}});
  ASSERT_TRUE(launcher);

  EXPECT_EQ(ask(*launcher, "news"), c.answer);
  const auto requests = requests_to("/nouvelles.json");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  close_and_wait(*launcher);
}

// One character longer than a kept title: the expected answer holds 79 'a's and an ellipsis, 80
// characters in all.
const std::string kTitle81(81, 'a');

// CleanedItems expects trimmed titles and text whose tab, newlines and control character become
// single spaces. It also expects an empty etiquette dropped, the items with a slashed date or a
// blank title left out, and unknown members ignored. NotANewsDocument shows that one null
// etiquette makes the whole document unreadable.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewsTest,
    ::testing::Values(
        NewsCase{
            "CleanedItems",
            R"({"document":{"nouvelles":[)"
            R"({"date":"2024-05-01","titre":"  Mise à jour 1.2  ","texte":"\tLigne 1\nLigne 2\u0001fin\n",)"
            R"("etiquette":"Correctif"},)"
            R"({"date":"2024-04-30","titre":"Sans étiquette","texte":"Rien.","etiquette":""},)"
            R"({"date":"2024/04/29","titre":"Date illisible","texte":"x"},)"
            R"({"date":"2024-04-28","titre":"   ","texte":"titre vide"},)"
            R"({"texte":"y","auteur":"Zoé","titre":)" +
                json_string(kTitle81) + R"(,"date":"2024-04-27"}],"version":2}})",
            "",
            ok(R"([{"date":"2024-05-01","titre":"Mise à jour 1.2","texte":"Ligne 1 Ligne 2 fin",)"
               R"("etiquette":"Correctif"},)"
               R"({"date":"2024-04-30","titre":"Sans étiquette","texte":"Rien."},)"
               R"({"date":"2024-04-27","titre":")" +
               std::string(79, 'a') + R"(…","texte":"y"}])")},
        NewsCase{"EmptyList", R"({"document":{"nouvelles":[]}})", "", ok("[]")},
        NewsCase{"SiteAddressWithTrailingSlash", R"({"document":[[]]})", "/", ok("[]")},
        NewsCase{"NotFound", std::nullopt, "",
                 command_error("error", "Le site a refusé la demande (404 Not Found).")},
        NewsCase{"AtTheSizeLimit", R"({"body":)" + json_string(padded_empty_list(kNewsLimit)) + "}", "",
                 ok("[]")},
        NewsCase{"OverTheSizeLimit", R"({"body":)" + json_string(padded_empty_list(kNewsLimit + 1)) + "}", "",
                 command_error("error", "Réponse du serveur illisible : mettez le lanceur à jour.")},
        NewsCase{
            "NotANewsDocument",
            R"({"document":{"nouvelles":[{"date":"2024-05-01","titre":"x","texte":"y","etiquette":null}]}})",
            "", command_error("error", "Réponse du serveur illisible : mettez le lanceur à jour.")}),
    case_name);

}  // namespace
}  // namespace velmora::testing
