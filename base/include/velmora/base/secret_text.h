// SecretText: bytes that must not outlive their use (passwords, tokens, play tickets, the buffers
// that carry them). Every buffer it ever allocates is overwritten with zeros before it is freed,
// whatever path frees it: destruction, assignment, growth, or the moved-from side of a move (which
// keeps nothing). There is deliberately no way to format, stream or log it: take view() where the
// bytes are really needed, and do not copy them into an ordinary std::string.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string_view>
#include <vector>

namespace velmora {

void secure_zero(void* data, std::size_t size) noexcept;

// Allocator that zeroes a block before handing it back to `Base`.
template <typename T, typename Base = std::allocator<T>>
struct ZeroingAllocator {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = ZeroingAllocator<U, typename std::allocator_traits<Base>::template rebind_alloc<U>>;
  };
  ZeroingAllocator() noexcept = default;
  template <typename U, typename B>
  ZeroingAllocator(const ZeroingAllocator<U, B>&) noexcept {}
  T* allocate(std::size_t n) { return Base{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    secure_zero(p, n * sizeof(T));
    Base{}.deallocate(p, n);
  }
  template <typename U, typename B>
  bool operator==(const ZeroingAllocator<U, B>&) const noexcept {
    return true;
  }
};

using SecretBytes = std::vector<char, ZeroingAllocator<char>>;

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text) : bytes_(text.begin(), text.end()) {}
  SecretText(const SecretText&) = default;
  SecretText& operator=(const SecretText& other);
  SecretText(SecretText&& other) noexcept = default;
  SecretText& operator=(SecretText&& other) noexcept;
  ~SecretText() = default;

  [[nodiscard]] std::string_view view() const noexcept { return {bytes_.data(), bytes_.size()}; }
  [[nodiscard]] const char* data() const noexcept { return bytes_.data(); }
  [[nodiscard]] std::size_t size() const noexcept { return bytes_.size(); }
  [[nodiscard]] bool empty() const noexcept { return bytes_.empty(); }

  void append(std::string_view more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
  void push_back(char c) { bytes_.push_back(c); }
  void reserve(std::size_t n) { bytes_.reserve(n); }
  // Zeroes the bytes and releases the buffer.
  void wipe() noexcept;

  friend bool operator==(const SecretText& a, const SecretText& b) noexcept { return a.view() == b.view(); }

 private:
  SecretBytes bytes_;
};

// Not printable: a secret must never reach a stream or a log line by accident.
std::ostream& operator<<(std::ostream&, const SecretText&) = delete;

}  // namespace velmora
