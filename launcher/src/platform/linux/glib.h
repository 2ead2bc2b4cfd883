// The GLib and GObject handles of the launcher, each declared once (velmora/base/c_handle.h says
// how they are held):
//
//   GRef<T>          one reference to a GObject
//   GErrorPtr, …     sole owners of GLib's other handles
//   error_out(slot)  hands a GError** to a C call and stores what it set in `slot` at the end of
//                    the full expression
#pragma once

#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>

#include <string>
#include <string_view>

#include "velmora/base/c_handle.h"

namespace velmora::platform::glib {

template <typename T>
using GRef = Counted<T, g_object_ref, g_object_unref>;

void free_object_list(GList* list) noexcept;

using GErrorPtr = Owned<GError, g_error_free>;
using GCharPtr = Owned<gchar, g_free>;
using GHashTablePtr = Owned<GHashTable, g_hash_table_unref>;
using GMainLoopPtr = Owned<GMainLoop, g_main_loop_unref>;
using GBytesPtr = Owned<GBytes, g_bytes_unref>;
using GVariantPtr = Owned<GVariant, g_variant_unref>;
// A list holding one reference to each of its objects.
using GObjectListPtr = Owned<GList, free_object_list>;

class ErrorOut {
 public:
  explicit ErrorOut(GErrorPtr& slot) : slot_(slot) {}
  ErrorOut(const ErrorOut&) = delete;
  ErrorOut& operator=(const ErrorOut&) = delete;
  ~ErrorOut() { slot_.reset(raw_); }
  operator GError**() noexcept { return &raw_; }

 private:
  GErrorPtr& slot_;
  GError* raw_ = nullptr;
};

[[nodiscard]] inline ErrorOut error_out(GErrorPtr& slot) {
  return ErrorOut(slot);
}

// The error's message; `fallback` when there is no error or no message.
[[nodiscard]] inline std::string error_text(const GErrorPtr& error, std::string_view fallback) {
  if (error && error->message != nullptr) {
    return error->message;
  }
  return std::string(fallback);
}

}  // namespace velmora::platform::glib
