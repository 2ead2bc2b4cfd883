/*
 * Shares one request between curl's network thread and the caller, under one mutex and one
 * condition variable. Header lines build the response head, keeping only the final non-1xx one.
 * Body bytes gather in pending_, and curl is paused when the queue would pass kPendingLimit. The
 * caller waits for the head, then takes pieces: next_piece swaps pending_ with handed_, so curl
 * fills one buffer while the caller reads the other.
 */
#include "net/transfer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "velmora/base/text.h"

namespace velmora::net::detail {
namespace {

// Spaces and tabs are stripped at both ends, and CR and LF only at the end, because a header line
// arrives with its line ending.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// "HTTP/1.1 200 OK", "HTTP/2 200": the three digits after the first space; 0 if there are none.
int parse_status(std::string_view line) {
  const auto space = line.find(' ');
  // Three characters must follow the space, and from_chars must use all three: "HTTP/2 20" and
  // "HTTP/1.1 2x0" both give 0.
  if (space == std::string_view::npos || line.size() < space + 4) {
    return 0;
  }
  int status = 0;
  const char* first = line.data() + space + 1;
  const auto [end, error] = std::from_chars(first, first + 3, status);
  return error == std::errc{} && end == first + 3 ? status : 0;
}

template <typename Predicate>
bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, runtime::Deadline deadline,
                Predicate ready) {
  // A deadline at the clock's maximum is treated as no deadline: the wait has no time limit and
  // reports success.
  if (deadline.at() == runtime::Clock::time_point::max()) {
    cv.wait(lock, ready);
    return true;
  }
  return cv.wait_until(lock, deadline.at(), ready);
}

}  // namespace

void PieceBuffer::append(const char* bytes, std::size_t count) {
  // Example: with 10 KiB held in 16 KiB, appending 8 KiB grows to max(18, 32, 16) = 32 KiB, and
  // the old block is wiped before it is freed.
  if (size_ + count > capacity_) {
    const std::size_t capacity = std::max({size_ + count, 2 * capacity_, std::size_t{16 * 1024}});
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ != 0) {
      std::memcpy(grown.get(), data_.get(), size_);
    }
    secure_zero(data_.get(), capacity_);
    data_ = std::move(grown);
    capacity_ = capacity;
  }
  std::memcpy(data_.get() + size_, bytes, count);
  size_ += count;
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<Transfer*>(self)->take_header_line(std::string_view(data, size * count));
}

std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<Transfer*>(self)->take_body(data, size * count);
}

std::size_t Transfer::take_header_line(std::string_view line) {
  const std::size_t taken = line.size();
  std::unique_lock lock(mutex_);
  if (head_ready_) {
    return taken;  // trailers: read and dropped
  }
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim (1xx) head before it is forgotten.
    status_ = parse_status(line);
    head_.clear();
    return taken;
  }
  const std::string_view content = trim_blanks(line);
  if (content.empty()) {
    // A blank line after a 1xx head ends only that interim head, so readiness waits for the final
    // one.
    if (status_ >= 200) {
      head_ready_ = true;
      lock.unlock();
      changed_.notify_all();
    }
    return taken;
  }
  // The leading blank is tested on the untrimmed line, because content has already lost it.
  if ((line.front() == ' ' || line.front() == '\t') && !head_.empty()) {
    head_.back().second.append(" ").append(content);  // obsolete line folding
    return taken;
  }
  const auto colon = content.find(':');
  if (colon != std::string_view::npos) {
    head_.emplace_back(std::string(trim_blanks(content.substr(0, colon))),
                       std::string(trim_blanks(content.substr(colon + 1))));
  }
  return taken;
}

std::size_t Transfer::take_body(const char* data, std::size_t size) {
  std::unique_lock lock(mutex_);
  if (abandoned_) {
    return size;
  }
  // An empty buffer accepts a chunk of any size, so a single chunk larger than the limit cannot
  // stall the transfer.
  if (!pending_.empty() && pending_.size() + size > kPendingLimit) {
    paused_ = true;
    return CURL_WRITEFUNC_PAUSE;  // curl keeps these bytes and offers them again once resumed
  }
  const bool was_empty = pending_.empty();
  pending_.append(data, size);
  lock.unlock();
  if (was_empty) {
    changed_.notify_all();
  }
  return size;
}

void Transfer::finish(bool ok) {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    ok_ = ok;
  }
  changed_.notify_all();
}

bool Transfer::take_resume() {
  std::lock_guard lock(mutex_);
  resume_asked_ = false;
  // Clearing both flags lets the next pause be signalled again through next_piece.
  return std::exchange(paused_, false);
}

Transfer::HeadWait Transfer::wait_head(runtime::Deadline deadline) {
  std::unique_lock lock(mutex_);
  // The flags read below tell a ready head, a failed transfer and a timeout apart, so the wait's
  // own result is not needed.
  wait_until(changed_, lock, deadline, [this] { return head_ready_ || finished_; });
  if (head_ready_) {
    return HeadWait::Ready;
  }
  return finished_ ? HeadWait::Failed : HeadWait::TimedOut;
}

int Transfer::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::optional<std::string> Transfer::header(std::string_view name) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : head_) {
    if (text::equals_ignoring_ascii_case(key, name)) {
      return value;
    }
  }
  return std::nullopt;
}

Result<std::span<const char>, BodyFault> Transfer::next_piece(runtime::Deadline deadline, bool& resume) {
  resume = false;
  std::unique_lock lock(mutex_);
  // Emptying handed_ first means the swap leaves curl an empty buffer that keeps its capacity.
  handed_.clear();
  wait_until(changed_, lock, deadline, [this] { return !pending_.empty() || finished_; });
  if (!pending_.empty()) {
    handed_.swap(pending_);
    // resume_asked_ makes one pause ask the reactor only once, however many pieces are taken
    // before take_resume runs.
    if (paused_ && !resume_asked_) {
      resume_asked_ = true;
      resume = true;
    }
    return std::span<const char>(handed_.data(), handed_.size());
  }
  // Bytes already received are handed out before any end is reported. With nothing pending, an
  // unfinished transfer means the deadline passed.
  if (!finished_) {
    return fail(BodyFault::TimedOut);
  }
  if (!ok_) {
    return fail(BodyFault::Broken);
  }
  return std::span<const char>();
}

bool Transfer::abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
  return !finished_;
}

}  // namespace velmora::net::detail
