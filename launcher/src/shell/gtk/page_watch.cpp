#include "shell/gtk/page_watch.h"

#include <memory>
#include <string_view>
#include <utility>

namespace velmora::shell::gtk {

namespace {

using platform::glib::GErrorPtr;
using platform::glib::GRef;

// Any script will do: what counts is that the page's process ran it.
constexpr std::string_view kCheck = "0";

// What a check's answer needs: the watch, valid for as long as `cancellable` is not cancelled (the
// watch cancels the check it drops, and drops it before it goes).
struct Sent {
  PageWatch* watch;
  GRef<GCancellable> cancellable;
};

}  // namespace

PageWatch::PageWatch(WebKitWebView* view, Hooks hooks) : view_(view), hooks_(std::move(hooks)) {}

PageWatch::~PageWatch() {
  stop();
}

void PageWatch::start() {
  stop();
  send();
}

void PageWatch::stop() {
  if (timer_ != 0) {
    g_source_remove(std::exchange(timer_, 0));
  }
  if (in_flight_) {
    g_cancellable_cancel(in_flight_.get());
    in_flight_ = {};
  }
}

void PageWatch::send() {
  in_flight_ = GRef<GCancellable>::adopt(g_cancellable_new());
  sent_ = Clock::now();
  wait(kLimit);
  auto sent = std::make_unique<Sent>(Sent{this, in_flight_});
  webkit_web_view_evaluate_javascript(
      view_, kCheck.data(), static_cast<gssize>(kCheck.size()), nullptr, nullptr, in_flight_.get(),
      [](GObject* view, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Sent> check(static_cast<Sent*>(data));
        GErrorPtr error;
        const auto value = GRef<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(
            WEBKIT_WEB_VIEW(view), result, platform::glib::error_out(error)));
        if (g_cancellable_is_cancelled(check->cancellable.get()) == FALSE) {
          check->watch->answer(static_cast<bool>(value));
        }
      },
      sent.release());
}

void PageWatch::answer(bool ran) {
  in_flight_ = {};
  // An error is an answer too: the process replied, or it has gone and the window hears of it as
  // an end. Only a check that ran shows the page itself at work.
  if (ran) {
    hooks_.answered(sent_);
  }
  wait(kEvery);
}

void PageWatch::wait(std::chrono::milliseconds delay) {
  if (timer_ != 0) {
    g_source_remove(timer_);
  }
  timer_ = g_timeout_add(
      static_cast<guint>(delay.count()),
      [](gpointer self) -> gboolean {
        auto* watch = static_cast<PageWatch*>(self);
        watch->timer_ = 0;
        if (!watch->in_flight_) {
          watch->send();
        } else {
          watch->stop();
          watch->hooks_.hung();
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace velmora::shell::gtk
