#include <gtest/gtest.h>

#include "net/http.h"

namespace velmora::testing {
namespace {

using namespace net;

struct Accepted {
  const char* input;
  const char* expected;
};

class NormalizeBaseUrlAccepts : public ::testing::TestWithParam<Accepted> {};

// The error message is streamed only on failure, so an unexpected refusal shows its reason.
TEST_P(NormalizeBaseUrlAccepts, TrimsAndDropsTrailingSlashes) {
  const auto result = normalize_base_url(GetParam().input);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NormalizeBaseUrlAccepts,
    ::testing::Values(Accepted{"https://velmora.example", "https://velmora.example"},
                      Accepted{"  https://velmora.example//  ", "https://velmora.example"},
                      Accepted{"\thttp://127.0.0.1:8080/jeu///\n", "http://127.0.0.1:8080/jeu"},
                      // U+00A0, U+3000, U+2028 and U+0085 are White_Space too.
                      Accepted{"\u00a0\u3000https://x.example/\u2028\u0085", "https://x.example"},
                      // Nothing else is checked: a space inside passes here and fails when sent.
                      Accepted{"https://x y.example/", "https://x y.example"},
                      Accepted{"http://x", "http://x"}));

struct Refused {
  const char* input;
  const char* text;  // carried by InvalidSettings
};

class NormalizeBaseUrlRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(NormalizeBaseUrlRefuses, WithTheTrimmedValue) {
  const auto result = normalize_base_url(GetParam().input);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().tag(), common::CommandError::Tag::InvalidSettings);
  EXPECT_EQ(result.error(), common::CommandError::invalid_settings(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Table, NormalizeBaseUrlRefuses,
    ::testing::Values(Refused{"ftp://velmora.example/", "adresse du site invalide : ftp://velmora.example"},
                      Refused{"velmora.example", "adresse du site invalide : velmora.example"},
                      Refused{"HTTPS://velmora.example",
                              "adresse du site invalide : HTTPS://velmora.example"},
                      Refused{"Http://velmora.example", "adresse du site invalide : Http://velmora.example"},
                      Refused{"   \t ", "adresse du site invalide : "},
                      Refused{"", "adresse du site invalide : "},
                      Refused{"http://", "adresse du site invalide : http:"},
                      Refused{" https:/// ", "adresse du site invalide : https:"}));

// message() places the launcher-settings prefix before the carried text. Here that text is empty
// because "  " trims to nothing.
TEST(NormalizeBaseUrl, ErrorDisplaysUnderTheSettingsText) {
  const auto result = normalize_base_url("  ");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Réglages du lanceur invalides : adresse du site invalide : ");
}

}  // namespace
}  // namespace velmora::testing
