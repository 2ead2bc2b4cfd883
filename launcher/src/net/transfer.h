// One request in flight: what curl reads to send it, and what the network thread hands to the
// waiting caller (the response head, then the body piece by piece).
//
// Shared by the caller (through Response) and the reactor, which holds it for as long as curl has
// the request. The network thread calls the on_* callbacks, finish() and take_resume(); any one
// caller thread at a time calls wait_head(), next_piece(), abandon() and the head accessors. The
// request parts stay untouched from submission until the reactor lets go of the transfer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/curl_handles.h"
#include "net/http.h"
#include "velmora/base/runtime.h"
#include "velmora/base/secret_text.h"

namespace velmora::net::detail {

// Body bytes waiting for the caller. Past this the transfer is paused until the caller catches up,
// so a slow reader holds at most about this much (plus one curl buffer) per transfer. Each transfer
// has two such buffers and the downloads run 48 at once: 128 KiB keeps them to 12 MiB in all.
inline constexpr std::size_t kPendingLimit = 128 * 1024;

// Received bytes, wiped when freed (API replies carry tokens). Grows by doubling; clear() keeps the
// capacity so that a transfer's two buffers stop allocating after the first pieces.
class PieceBuffer {
 public:
  PieceBuffer() = default;
  PieceBuffer(const PieceBuffer&) = delete;
  PieceBuffer& operator=(const PieceBuffer&) = delete;
  ~PieceBuffer() { secure_zero(data_.get(), capacity_); }

  [[nodiscard]] const char* data() const { return data_.get(); }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  void append(const char* bytes, std::size_t count);
  void swap(PieceBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class Transfer {
 public:
  Transfer(Method method, CurlUrl url, CurlSlist headers, std::optional<SecretText> body)
      : method_(method), url_(std::move(url)), headers_(std::move(headers)), body_(std::move(body)) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // ---- the request, as curl reads it
  [[nodiscard]] Method method() const { return method_; }
  [[nodiscard]] CURLU* url() const { return url_.get(); }
  [[nodiscard]] curl_slist* headers() const { return headers_.get(); }
  [[nodiscard]] const std::optional<SecretText>& body() const { return body_; }

  // ---- network thread
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  // curl is done with the request: `ok` false for any transport or protocol failure.
  void finish(bool ok);
  // True when the transfer was paused and the caller has since made room: curl must continue it.
  [[nodiscard]] bool take_resume();

  // ---- caller side
  enum class HeadWait { Ready, Failed, TimedOut };
  [[nodiscard]] HeadWait wait_head(runtime::Deadline deadline);
  // Valid once wait_head() gave Ready.
  [[nodiscard]] int status() const;
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
  // Hands over everything received so far (valid until the next call). `resume` is set when the
  // reactor must be asked to continue the paused transfer.
  [[nodiscard]] Result<std::span<const char>, BodyFault> next_piece(runtime::Deadline deadline, bool& resume);
  // The caller has let go: whatever still arrives is dropped. True when curl still has the request.
  [[nodiscard]] bool abandon();

 private:
  std::size_t take_header_line(std::string_view line);
  std::size_t take_body(const char* data, std::size_t size);

  const Method method_;
  const CurlUrl url_;
  const CurlSlist headers_;
  const std::optional<SecretText> body_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int status_ = 0;
  bool head_ready_ = false;
  std::vector<std::pair<std::string, std::string>> head_;
  PieceBuffer pending_;  // filled by curl
  PieceBuffer handed_;   // the caller's last piece; swapped with pending_ so both keep their capacity
  bool paused_ = false;
  bool resume_asked_ = false;
  bool finished_ = false;
  bool ok_ = false;
  bool abandoned_ = false;
};

}  // namespace velmora::net::detail
