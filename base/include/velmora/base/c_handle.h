// Owners of C libraries' handles, the one way the launcher holds them:
//
//   Owned<T, Free>          sole owner of a T* that Free releases (curl_easy_cleanup, X509_free, g_free…)
//   Counted<T, Ref, Unref>  one reference to a reference-counted T (a GObject); a copy takes another
//
// Each library's aliases (CurlEasy, GRef, …) are declared once, beside that library's wrapper.
// Neither is thread-safe in itself; the handles are as thread-safe as their library makes them.
#pragma once

#include <memory>
#include <utility>

namespace velmora {

template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* handle) const noexcept {
    Free(handle);
  }
};

template <typename T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

template <typename T, auto Ref, auto Unref>
class Counted {
 public:
  Counted() = default;
  // Takes over a reference the caller holds (a "transfer full" result).
  [[nodiscard]] static Counted adopt(T* handle) { return Counted(handle); }
  // Takes a reference of its own to a borrowed handle.
  [[nodiscard]] static Counted retain(T* handle) { return Counted(static_cast<T*>(Ref(handle))); }
  Counted(const Counted& other)
      : handle_(other.handle_ != nullptr ? static_cast<T*>(Ref(other.handle_)) : nullptr) {}
  Counted(Counted&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Counted& operator=(Counted other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~Counted() {
    if (handle_ != nullptr) {
      Unref(handle_);
    }
  }
  [[nodiscard]] T* get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }

 private:
  explicit Counted(T* handle) : handle_(handle) {}
  T* handle_ = nullptr;
};

}  // namespace velmora
