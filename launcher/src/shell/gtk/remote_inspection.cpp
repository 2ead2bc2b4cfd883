/*
 * Removes each inspector variable from the process environment, unless built with
 * VELMORA_WINDOW_TEST_FEATURES.
 */
#include "shell/gtk/remote_inspection.h"

#include "platform/paths.h"

namespace velmora::shell::gtk {

void refuse_remote_inspection() {
#ifndef VELMORA_WINDOW_TEST_FEATURES
  for (const char* name : kRemoteInspectionVariables) {
    platform::remove_environment(name);
  }
#endif
}

}  // namespace velmora::shell::gtk
