// The checks every call from a page passes before the dispatcher sees it.
#include "shell/gtk/page_origin.h"

#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

using namespace core;
using namespace shell::gtk;

// The address page_address builds for "index.html" on the scheme's host.
constexpr std::string_view kOwnPage = "velmora://localhost/index.html";
// The single refusal given to any call whose page is not the launcher's own, whatever the
// operation.
constexpr std::string_view kForeignPage = "appel refusé : cette page n'est pas celle du lanceur";

TEST(PageOriginTest, PageAddressIsOnTheSchemesHost) {
  EXPECT_EQ(page_address("index.html"), kOwnPage);
  EXPECT_TRUE(is_own_page(page_address("index.html")));
}

// The cases run on the real context, so the grants are those of the permission table: the main
// window only.
TEST(PageOriginTest, CallsAllowedRefusedAndFromForeignPages) {
  const AppContext context = app_context();
  struct Case {
    std::string_view window;
    std::string_view page;
    std::string_view operation;
    std::string_view refusal;  // empty: allowed
  };
  // The page's origin is checked first. The last case, a foreign page asking for a forbidden
  // operation, gets the foreign-page refusal, not the operation one. Operation names are
  // case-sensitive, and the empty name is refused with nothing after the colon.
  const Case cases[] = {
      {"main", kOwnPage, "overview", ""},
      {"main", "velmora://localhost/index.html#ecran", "connect", ""},
      {"main", "velmora://localhost/", "listen", ""},
      {"main", kOwnPage, "unlisten", ""},
      // operations outside the list, the window shell's own included
      {"main", kOwnPage, "emit", "opération non permise : emit"},
      {"main", kOwnPage, "window_close", "opération non permise : window_close"},
      {"main", kOwnPage, "Overview", "opération non permise : Overview"},
      {"main", kOwnPage, "", "opération non permise : "},
      // another window has no grant
      {"settings", kOwnPage, "overview", "opération non permise : overview"},
      // pages that are not the application's own: checked before the operation
      {"main", "http://127.0.0.1:8080/index.html", "overview", kForeignPage},
      {"main", "https://velmora.example/", "overview", kForeignPage},
      {"main", "velmora://localhost.evil/index.html", "overview", kForeignPage},
      {"main", "velmora://localhost:8080/index.html", "overview", kForeignPage},
      {"main", "velmora://user@localhost/index.html", "overview", kForeignPage},
      {"main", "velmora://localhost", "overview", kForeignPage},
      {"main", "velmora:///index.html", "overview", kForeignPage},
      {"main", "VELMORA://LOCALHOST/index.html", "overview", kForeignPage},
      {"main", "file:///index.html", "overview", kForeignPage},
      {"main", "about:blank", "overview", kForeignPage},
      {"main", "", "overview", kForeignPage},
      {"main", "http://127.0.0.1/", "emit", kForeignPage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.window << " " << c.page << " " << c.operation);
    const auto checked = check_call(context, c.window, c.page, c.operation);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      // ASSERT stops the whole test at the first call wrongly allowed.
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), c.refusal);
    }
  }
}

// Stricter than the call check: only the named page itself, with an optional fragment. The bare
// origin, other or missing assets, a query and a trailing slash are all refused.
TEST(PageOriginTest, OnlyThePageItselfMayBeShown) {
  struct Case {
    std::string_view uri;
    bool shown;
  };
  const Case cases[] = {
      {kOwnPage, true},
      {"velmora://localhost/index.html#ecran", true},
      // other assets, missing ones and the bare origin would replace the page
      {"velmora://localhost/launcher.js", false},
      {"velmora://localhost/introuvable", false},
      {"velmora://localhost/", false},
      {"velmora://localhost/index.html?x=1", false},
      {"velmora://localhost/index.html/", false},
      {"velmora://localhost/index.htm", false},
      {"velmora://localhost/images/../index.html.br", false},
      // the page's name elsewhere
      {"velmora://localhost.evil/index.html", false},
      {"velmora://localhost:8080/index.html", false},
      {"http://127.0.0.1/index.html", false},
      {"file:///index.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(is_the_page(c.uri, "index.html"), c.shown);
  }
}

}  // namespace
}  // namespace velmora::testing
