// RAII for GLib and GObject pointers, declared once for the whole Linux platform layer.
//
//   GOwned<T, free_fn>  sole owner of a pointer freed by free_fn (g_free, g_error_free, …)
//   GRef<T>             one reference to a GObject, released with g_object_unref
//   GErrorPtr           an owned GError; error_out(slot) hands a GError** to a C call and stores
//                       what it set in `slot` at the end of the full expression
//
// Neither is thread-safe in itself; the objects they hold are as thread-safe as GLib makes them.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::platform::glib {

template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const noexcept {
    Free(p);
  }
};

template <typename T, auto Free>
using GOwned = std::unique_ptr<T, Deleter<Free>>;

using GErrorPtr = GOwned<GError, g_error_free>;
using GCharPtr = GOwned<gchar, g_free>;
using GHashTablePtr = GOwned<GHashTable, g_hash_table_unref>;

// Takes over one reference (transfer full); copying adds one.
template <typename T>
class GRef {
 public:
  GRef() = default;
  static GRef adopt(T* object) { return GRef(object); }
  GRef(const GRef& other)
      : object_(other.object_ != nullptr ? static_cast<T*>(g_object_ref(other.object_)) : nullptr) {}
  GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GRef& operator=(GRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GRef() {
    if (object_ != nullptr) {
      g_object_unref(object_);
    }
  }
  [[nodiscard]] T* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  explicit GRef(T* object) : object_(object) {}
  T* object_ = nullptr;
};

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
