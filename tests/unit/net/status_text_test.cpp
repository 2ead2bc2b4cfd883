/*
 * Checks that status_text gives the code followed by its standard reason phrase for known
 * statuses, and the code followed by a fixed unknown marker for any other code, including codes
 * inside known classes such as 299, 599 and the unassigned 306.
 */
#include <gtest/gtest.h>

#include <utility>

#include "net/http.h"

namespace velmora::testing {
namespace {

using namespace net;

TEST(StatusText, StandardPhrasesAndUnknownCodes) {
  const std::pair<int, const char*> table[] = {
      {200, "200 OK"},
      {204, "204 No Content"},
      {206, "206 Partial Content"},
      {301, "301 Moved Permanently"},
      {302, "302 Found"},
      {404, "404 Not Found"},
      {416, "416 Range Not Satisfiable"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {299, "299 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {306, "306 <unknown status code>"},  // "(Unused)" in the registry
  };
  for (const auto& [status, text] : table) {
    EXPECT_EQ(status_text(status), text) << status;
  }
}

}  // namespace
}  // namespace velmora::testing
