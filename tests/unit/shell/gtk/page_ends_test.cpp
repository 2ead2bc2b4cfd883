// When the window gives its page up: ends in a row of a page that had not yet answered for a while
// after its load, whether its process crashed or hung.
#include "shell/gtk/page_ends.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

#include "case_name.h"

namespace velmora::testing {
namespace {

using shell::gtk::PageEnds;
using std::chrono::milliseconds;

enum class Step : std::uint8_t { Load, Answer, End, GiveUp };

// What happens at `at` (for an answer: when its check was sent), in milliseconds from the start.
struct Event {
  Step step;
  int at;
};

struct Case {
  std::string_view name;
  std::vector<Event> events;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

const Case kCases[] = {
    {"three_ends_soon_after_each_load",
     {{Step::Load, 0},
      {Step::End, 500},
      {Step::Load, 500},
      {Step::End, 900},
      {Step::Load, 900},
      {Step::GiveUp, 1'000}}},
    // A hung page ends the limit after its last answer, always more than 10 s after its load.
    {"three_hangs_of_pages_that_answered_only_at_first",
     {{Step::Load, 0},
      {Step::Answer, 2'000},
      {Step::Answer, 4'000},
      {Step::End, 16'000},
      {Step::Load, 16'000},
      {Step::Answer, 16'100},
      {Step::End, 26'100},
      {Step::Load, 26'100},
      {Step::GiveUp, 36'100}}},
    {"a_page_that_never_answers",
     {{Step::Load, 0},
      {Step::End, 10'000},
      {Step::Load, 10'000},
      {Step::End, 20'000},
      {Step::Load, 20'000},
      {Step::GiveUp, 30'000}}},
    // An end after that is loaded again and starts the count over.
    {"an_end_after_an_answer_10_s_after_the_load",
     {{Step::Load, 0},
      {Step::End, 100},
      {Step::Load, 100},
      {Step::End, 200},
      {Step::Load, 200},
      {Step::Answer, 10'200},
      {Step::End, 60'000},
      {Step::Load, 60'000},
      {Step::End, 60'100},
      {Step::Load, 60'100},
      {Step::End, 60'200},
      {Step::Load, 60'200},
      {Step::GiveUp, 60'300}}},
    {"an_answer_just_before_10_s_is_not_enough",
     {{Step::Load, 0},
      {Step::End, 100},
      {Step::Load, 100},
      {Step::End, 200},
      {Step::Load, 200},
      {Step::Answer, 10'199},
      {Step::GiveUp, 30'000}}},
    // A check sent to the document before, answered once the new one has loaded, says nothing of it.
    {"a_check_sent_before_the_load",
     {{Step::Load, 0},
      {Step::End, 100},
      {Step::Load, 100},
      {Step::End, 200},
      {Step::Load, 200},
      {Step::Load, 20'000},
      {Step::Answer, 19'999},
      {Step::GiveUp, 25'000}}},
    // A new document of the same process (the page loaded again by itself) is a load too.
    {"a_settled_page_that_loads_again",
     {{Step::Load, 0},
      {Step::Answer, 12'000},
      {Step::Load, 13'000},
      {Step::End, 14'000},
      {Step::Load, 14'000},
      {Step::End, 14'500},
      {Step::Load, 14'500},
      {Step::GiveUp, 15'000}}},
};

class PageEndsTest : public ::testing::TestWithParam<Case> {};

TEST_P(PageEndsTest, GivesUpAfterThreeEndsInARowOfPagesThatHadNotSettled) {
  const PageEnds::Clock::time_point start{};
  PageEnds ends;
  for (const Event& event : GetParam().events) {
    const auto at = start + milliseconds(event.at);
    switch (event.step) {
      case Step::Load:
        ends.loading(at);
        break;
      case Step::Answer:
        ends.answered(at);
        break;
      case Step::End:
        EXPECT_FALSE(ends.ended()) << "the end at " << event.at << " ms";
        break;
      case Step::GiveUp:
        EXPECT_TRUE(ends.ended()) << "the end at " << event.at << " ms";
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PageEndsTest, ::testing::ValuesIn(kCases), case_name);

}  // namespace
}  // namespace velmora::testing
