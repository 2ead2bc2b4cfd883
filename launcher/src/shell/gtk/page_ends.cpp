/*
 * Counts page ends in a row; ended() starts the count again when a check sent kSettled or more
 * after the last load was answered.
 */
#include "shell/gtk/page_ends.h"

namespace velmora::shell::gtk {

void PageEnds::loading(Clock::time_point now) {
  loaded_ = now;
  settled_ = false;
}

void PageEnds::answered(Clock::time_point sent) {
  if (sent - loaded_ >= kSettled) {
    settled_ = true;
  }
}

bool PageEnds::ended() {
  in_a_row_ = settled_ ? 0 : in_a_row_ + 1;
  return in_a_row_ >= kLimit;
}

}  // namespace velmora::shell::gtk
