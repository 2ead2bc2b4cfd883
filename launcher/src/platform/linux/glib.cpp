/*
 * Frees a GList, dropping one reference on each GObject in it.
 */
#include "platform/linux/glib.h"

namespace velmora::platform::glib {

void free_object_list(GList* list) noexcept {
  g_list_free_full(list, g_object_unref);
}

}  // namespace velmora::platform::glib
