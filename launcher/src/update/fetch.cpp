#include "update/fetch.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/file.h"
#include "update/buffered_writer.h"
#include "update/progress_tracker.h"
#include "velmora/base/log.h"
#include "velmora/base/runtime.h"

namespace velmora::update {
namespace {

constexpr std::string_view kLogTarget = "launcher_lib::update::fetch";
constexpr int kLastTransientAttempt = 6;
constexpr int kCorruptRetries = 2;

AttemptError retry() {
  return {AttemptError::Retry{}};
}

AttemptError write_error(std::error_code code) {
  return {FetchError{FetchError::Write{IoError(code)}}};
}

AttemptError corrupt() {
  return {FetchError{FetchError::Corrupt{}}};
}

// The partial file while one attempt works on it. Invariant: the first `hashed` bytes of the file
// are exactly the bytes fed to `hasher`, and `counted` bytes of the counter belong to this attempt.
// Unless the attempt succeeded, those bytes are taken back from the counter when it goes.
class PartFile {
 public:
  PartFile(platform::File file, std::atomic<std::uint64_t>& byte_counter)
      : file_(std::move(file)), byte_counter_(byte_counter) {}
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() {
    if (!succeeded_) {
      take_back_counted();
    }
  }

  [[nodiscard]] const platform::File& file() const { return *file_; }
  [[nodiscard]] std::uint64_t hashed() const { return hashed_; }

  void hash(std::span<const std::byte> bytes) {
    hasher_.update(bytes);
    hashed_ += bytes.size();
  }
  void count(std::uint64_t bytes) {
    byte_counter_.fetch_add(bytes, std::memory_order_relaxed);
    counted_ += bytes;
  }
  void take_back_counted() {
    take_back(byte_counter_, counted_);
    counted_ = 0;
  }

  // Empties the file and starts the fingerprint again. The stream seeks before it writes, so the
  // position does not matter here.
  [[nodiscard]] Result<void, AttemptError> restart_download() {
    if (auto truncated = file_->truncate(0); !truncated) {
      return fail(write_error(truncated.error()));
    }
    hasher_ = distribution::BlobHasher();
    hashed_ = 0;
    take_back_counted();
    return {};
  }

  // Closes the file and gives the fingerprint of what it holds.
  [[nodiscard]] distribution::Blob close_and_finish() {
    file_.reset();
    return std::move(hasher_).finish();
  }

  void mark_succeeded() { succeeded_ = true; }

 private:
  std::optional<platform::File> file_;
  std::atomic<std::uint64_t>& byte_counter_;
  distribution::BlobHasher hasher_;
  std::uint64_t hashed_ = 0;
  std::uint64_t counted_ = 0;
  bool succeeded_ = false;
};

// Feeds the bytes the file already holds (at most `length`) to the hasher.
Result<void, std::error_code> rehash_existing(PartFile& part, std::uint64_t length,
                                              distribution::HashBuffer& buffer) {
  const std::span<std::byte> block = buffer.bytes();
  while (part.hashed() < length) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - part.hashed()));
    auto n = part.file().read_at(block.first(want), part.hashed());
    if (!n) {
      return fail(n.error());
    }
    if (*n == 0) {
      break;
    }
    part.hash(block.first(*n));
  }
  return {};
}

// A Content-Range that continues at `offset`: tab or visible ASCII only, "bytes <offset>-…".
bool continues_at(const std::optional<std::string>& content_range, std::uint64_t offset) {
  if (!content_range) {
    return false;
  }
  const bool printable = std::all_of(content_range->begin(), content_range->end(),
                                     [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
  return printable && content_range->starts_with("bytes " + std::to_string(offset) + "-");
}

enum class BodyEnd { Clean, Unclean, TooLong };

// The next piece within the piece limit, waited for in short slices so that an abandoned download
// does not sit out a stalled server.
Result<std::span<const char>, net::BodyFault> next_piece(net::Response& response,
                                                         const FetchOptions& options) {
  constexpr std::chrono::milliseconds kSlice{200};
  const auto limit = runtime::Deadline::after(options.piece_limit);
  while (true) {
    const auto slice = std::min(limit, runtime::Deadline::after(kSlice));
    auto piece = response.next_piece(slice);
    if (piece || piece.error() != net::BodyFault::TimedOut || limit.expired() ||
        options.stop.stop_requested()) {
      return piece;
    }
  }
}

// Streams the body after the bytes already in the file. A piece that would take the file past the
// expected size is not written.
Result<BodyEnd, std::error_code> stream_body(net::Response& response, PartFile& part,
                                             std::uint64_t expected_size, std::span<std::byte> write_buffer,
                                             const FetchOptions& options) {
  BufferedWriter writer(part.file(), write_buffer, part.hashed());
  for (;;) {
    auto piece = next_piece(response, options);
    if (!piece || options.stop.stop_requested()) {
      break;  // stalled or broken: what arrived stays for the next attempt
    }
    if (piece->empty()) {
      if (auto flushed = writer.flush(); !flushed) {
        return fail(flushed.error());
      }
      return BodyEnd::Clean;
    }
    const std::span<const std::byte> bytes = std::as_bytes(*piece);
    if (bytes.size() > expected_size - part.hashed()) {
      return BodyEnd::TooLong;
    }
    if (auto written = writer.write(bytes); !written) {
      return fail(written.error());
    }
    part.hash(bytes);
    part.count(bytes.size());
  }
  if (auto flushed = writer.flush(); !flushed) {
    return fail(flushed.error());
  }
  return BodyEnd::Unclean;
}

void pause_for(std::chrono::milliseconds duration, const FetchOptions& options) {
  if (options.pause) {
    options.pause(duration);
    return;
  }
  // Cut short when the download is abandoned.
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  never.wait_for(lock, options.stop, duration, [] { return false; });
}

}  // namespace

// The write buffer is not zero-filled: its pages then cost memory only once pieces reach them, and
// most pieces go straight to the file.
FetchBuffers::FetchBuffers() : write_(std::make_unique_for_overwrite<std::byte[]>(kFetchBlockSize)) {}

distribution::HashBuffer& FetchBuffers::rehash() {
  if (!rehash_) {
    rehash_ = std::make_unique<distribution::HashBuffer>();
  }
  return *rehash_;
}

Result<std::string, UpdateError> object_url(std::string_view game_base, std::string_view sha256) {
  if (!distribution::is_fingerprint(sha256)) {
    return fail(UpdateError{UpdateError::BadRelease{"empreinte invalide"}});
  }
  std::string url;
  url.reserve(game_base.size() + 11 + sha256.size());
  url.append(game_base).append("/objets/").append(sha256.substr(0, 2)).append("/").append(sha256);
  return url;
}

namespace {

// Takes up what an earlier attempt left in the partial file: a file longer than the object starts
// again from nothing, a shorter one is re-hashed so that only the rest is asked for. Either way
// the bytes it keeps count as received.
Result<void, AttemptError> take_up_partial_file(PartFile& part, const distribution::Blob& expected,
                                                FetchBuffers& buffers) {
  auto metadata = part.file().metadata();
  if (!metadata) {
    return fail(write_error(metadata.error()));
  }
  if (metadata->size > expected.size) {
    if (auto truncated = part.file().truncate(0); !truncated) {
      return fail(write_error(truncated.error()));
    }
  } else if (metadata->size > 0) {
    if (auto rehashed = rehash_existing(part, metadata->size, buffers.rehash()); !rehashed) {
      return fail(write_error(rehashed.error()));
    }
  }
  part.count(part.hashed());
  return {};
}

// Asks for the bytes after `offset` and judges the response head: a 206 must continue exactly
// there, a 200 sends the whole object again, and a 416 means the server holds another object under
// that address. Every answer that makes the partial file useless empties it.
Result<net::Response, AttemptError> request_rest(PartFile& part, const FetchTarget& target,
                                                 const FetchEnvironment& environment) {
  const std::uint64_t offset = part.hashed();
  net::Request request{.method = net::Method::Get, .url = target.url, .headers = {}, .body = std::nullopt};
  if (offset > 0) {
    request.headers.push_back({"Range", SecretText("bytes=" + std::to_string(offset) + "-")});
  }
  auto response = net::send_request(environment.client, std::move(request), environment.options.head_limit);
  if (!response) {
    return fail(retry());
  }
  switch (const int status = response->status()) {
    case 206:
      if (!continues_at(response->header("Content-Range"), offset)) {
        if (auto restarted = part.restart_download(); !restarted) {
          return fail(std::move(restarted.error()));
        }
        return fail(retry());
      }
      return std::move(*response);
    case 200:
      if (offset > 0) {
        if (auto restarted = part.restart_download(); !restarted) {
          return fail(std::move(restarted.error()));
        }
      }
      return std::move(*response);
    case 416:
      if (auto restarted = part.restart_download(); !restarted) {
        return fail(std::move(restarted.error()));
      }
      return fail(retry());
    case 403:
    case 404:
    case 410:
      return fail(AttemptError{FetchError{FetchError::NotFound{static_cast<std::uint16_t>(status)}}});
    default:
      return fail(retry());
  }
}

// Fetches the bytes the partial file lacks; true when the file then holds the whole object.
Result<bool, AttemptError> receive_rest(PartFile& part, const FetchTarget& target,
                                        const FetchEnvironment& environment) {
  auto response = request_rest(part, target, environment);
  if (!response) {
    return fail(std::move(response.error()));
  }
  auto ended =
      stream_body(*response, part, target.expected.size, environment.buffers.write(), environment.options);
  if (!ended) {
    return fail(write_error(ended.error()));
  }
  if (*ended == BodyEnd::TooLong) {
    if (auto restarted = part.restart_download(); !restarted) {
      return fail(std::move(restarted.error()));
    }
    return fail(corrupt());
  }
  return *ended == BodyEnd::Clean && part.hashed() == target.expected.size;
}

// Deletes a file whose complete content is not the expected object, so that the next attempt
// starts from nothing.
Result<void, AttemptError> discard_corrupt(const FetchTarget& target) {
  if (auto removed = platform::remove_file(target.part_path); !removed) {
    return fail(write_error(removed.error()));
  }
  return fail(corrupt());
}

// Flushes what the file holds and, when it is complete, checks its fingerprint.
Result<void, AttemptError> finish_attempt(PartFile& part, const FetchTarget& target,
                                          const FetchOptions& options, bool complete) {
  // Even an incomplete file is flushed: its bytes are what the next attempt resumes from.
  if (auto synced = options.flush ? options.flush(target.part_path) : part.file().sync(); !synced) {
    return fail(write_error(synced.error()));
  }
  if (!complete) {
    return fail(retry());
  }
  if (part.close_and_finish() != target.expected) {
    return discard_corrupt(target);
  }
  part.mark_succeeded();
  return {};
}

}  // namespace

Result<void, AttemptError> download_attempt(const FetchTarget& target, const FetchEnvironment& environment) {
  auto opened = platform::File::open_read_write(target.part_path);
  if (!opened) {
    return fail(write_error(opened.error()));
  }
  PartFile part(std::move(*opened), environment.byte_counter);
  if (auto taken_up = take_up_partial_file(part, target.expected, environment.buffers); !taken_up) {
    return fail(std::move(taken_up.error()));
  }
  bool complete = part.hashed() == target.expected.size;
  if (!complete) {
    auto received = receive_rest(part, target, environment);
    if (!received) {
      return fail(std::move(received.error()));
    }
    complete = *received;
  }
  return finish_attempt(part, target, environment.options, complete);
}

Result<void, FetchError> fetch_object(const FetchTarget& target, const FetchEnvironment& environment) {
  const FetchOptions& options = environment.options;
  int attempt = 0;
  int corrupt_results = 0;
  for (;;) {
    ++attempt;
    auto result = download_attempt(target, environment);
    if (result) {
      return {};
    }
    if (options.stop.stop_requested()) {
      return fail(FetchError{FetchError::Unreachable{}});
    }
    if (std::holds_alternative<AttemptError::Retry>(result.error().value)) {
      if (attempt >= kLastTransientAttempt) {
        return fail(FetchError{FetchError::Unreachable{}});
      }
      pause_for(options.first_pause * (1 << (attempt - 1)), options);
      continue;
    }
    FetchError error = std::get<FetchError>(std::move(result.error().value));
    if (error.is<FetchError::Corrupt>() && corrupt_results < kCorruptRetries) {
      ++corrupt_results;
      log::warn(kLogTarget, "objet corrompu, nouvel essai", {{"url", target.url}});
      continue;
    }
    return fail(std::move(error));
  }
}

Result<void, FetchError> fetch_object(const FetchTarget& target, const net::HttpClient& client,
                                      std::atomic<std::uint64_t>& byte_counter, const FetchOptions& options) {
  FetchBuffers buffers;
  return fetch_object(target, FetchEnvironment{client, byte_counter, buffers, options});
}

}  // namespace velmora::update
