// When the window gives its page up. A page whose process ends (a crash, the out-of-memory killer,
// or a hang that the window ended) is loaded again; but a page that fails after every load would
// be loaded again for ever. So the window gives up after kLimit ends in a row, each of a page that
// had not yet answered for kSettled after its load: that is, had not answered a check sent kSettled
// or more after the load. A crash that soon after the load counts, and so does a page that stops
// answering before it has answered for that long; an end after that starts the count again.
//
// Main thread only (the window's). Times come from the caller, so that a check sent before a load
// and answered after it is told apart from one of the page now shown.
#pragma once

#include <chrono>

namespace velmora::shell::gtk {

class PageEnds {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::seconds kSettled{10};
  static constexpr int kLimit = 3;

  // A load of the page starts at `now`: the first, one after an end, or a new document.
  void loading(Clock::time_point now);

  // The page's process answered a check sent at `sent`.
  void answered(Clock::time_point sent);

  // The page's process has ended. True when the window must give the page up.
  [[nodiscard]] bool ended();

 private:
  Clock::time_point loaded_{};
  bool settled_ = false;
  int in_a_row_ = 0;
};

}  // namespace velmora::shell::gtk
