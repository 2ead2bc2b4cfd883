// The window's own check that its page's process still answers: a trivial script evaluated in the
// page every few seconds, whatever the player does. WebKit's own check starts from an input event
// the page leaves unanswered, and a click queued behind a pointer move that was never answered does
// not start it, so a hung page would go unnoticed for minutes.
//
// One check at a time, the next one kEvery after the last answer: a slow page never has checks
// piling up, and answers as soon as it runs at all. A check left unanswered for kLimit is a hung
// page. Checks belong to a page process, not to a document: a reload in between changes nothing.
// The watch is started again for each new process, and the answer to a check sent to one that has
// gone never reaches it.
//
// Main thread only. The web view must outlive the watch, or the watch be stopped first.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>

#include "platform/linux/glib.h"

namespace velmora::shell::gtk {

class PageWatch {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kEvery{2'000};
  static constexpr std::chrono::milliseconds kLimit{10'000};

  struct Hooks {
    // The page answered the check sent at `sent`.
    std::function<void(Clock::time_point sent)> answered;
    // The page has left a check unanswered for kLimit. The watch is stopped.
    std::function<void()> hung;
  };

  PageWatch(WebKitWebView* view, Hooks hooks);
  ~PageWatch();

  PageWatch(const PageWatch&) = delete;
  PageWatch& operator=(const PageWatch&) = delete;

  // Checks a new page process from now on, the first check at once.
  void start();

  // No more checks; an answer still to come is ignored.
  void stop();

 private:
  void send();
  void answer(bool ran);
  // Arms the one timer: the next check when none is in flight, else the limit of the one that is.
  void wait(std::chrono::milliseconds delay);

  WebKitWebView* view_;
  Hooks hooks_;
  platform::glib::GRef<GCancellable> in_flight_;  // of the check sent, until it is answered
  Clock::time_point sent_{};
  guint timer_ = 0;
};

}  // namespace velmora::shell::gtk
