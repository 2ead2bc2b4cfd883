// Object download: content-addressed objets/<h0h1>/<sha256> fetched into a partial file that
// survives failures and restarts, resumed with a Range request, hashed as the bytes arrive and
// verified against the expected Blob. Moving the verified file into place is the caller's business.
//
// fetch_object and download_attempt block the calling thread for the whole download: network waits,
// pauses between attempts and the file work alike. Call them from a worker or a download thread,
// never from the window's thread. Calls for different partial files may run at once; two calls must
// never share a partial file or a FetchBuffers. The only shared datum is the byte counter, changed
// atomically (and taken back, saturating at 0, when an attempt fails).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "net/http.h"
#include "update/fetch_error.h"
#include "update/update_error.h"
#include "velmora/base/result.h"
#include "velmora/distribution/blob.h"

namespace velmora::update {

// Size of the write buffer: received pieces reach the partial file in blocks of this size. (The
// re-hash of a partial file reads through distribution's HashBuffer.)
inline constexpr std::size_t kFetchBlockSize = 262'144;

struct FetchOptions {
  // Wait for a response head, and for each piece of a body.
  std::chrono::milliseconds head_limit = net::kHeadLimit;
  std::chrono::milliseconds piece_limit{20'000};
  // Pause after a transient failure at the first attempt; doubled for each attempt since, whatever
  // failed at it (500 ms … 8 s).
  std::chrono::milliseconds first_pause{500};
  // Stands in for sleeping between attempts when set (tests record the pauses instead).
  std::function<void(std::chrono::milliseconds)> pause;
  // Stands in for the flush of a partial file, given its path, when set: tests make one fail, as
  // a failing disk would.
  std::function<Result<void, std::error_code>(const std::filesystem::path&)> flush;
  // Stopped when the download is abandoned: the fetch then ends at the next body piece, attempt or
  // pause, with an error that nobody reports; what the partial file holds stays.
  std::stop_token stop;
};

// The two 256 KiB buffers a download uses: the re-hash read buffer and the write buffer. Fresh
// pages of that size are costly here, so a download slot keeps one FetchBuffers for every object it
// fetches. The re-hash buffer is made on the first resume only: a fresh install never needs it, and
// one per slot for nothing would be an eighth of the downloads' memory. Move-only; one download at
// a time.
class FetchBuffers {
 public:
  FetchBuffers();
  [[nodiscard]] distribution::HashBuffer& rehash();
  [[nodiscard]] std::span<std::byte, kFetchBlockSize> write() {
    return std::span<std::byte, kFetchBlockSize>(write_.get(), kFetchBlockSize);
  }

 private:
  std::unique_ptr<distribution::HashBuffer> rehash_;
  std::unique_ptr<std::byte[]> write_;
};

// The failure of one attempt: a FetchError (NotFound, Corrupt or Write), or Retry, a transient
// failure after which the same object may be tried again after a pause.
struct AttemptError {
  struct Retry {
    friend bool operator==(const Retry&, const Retry&) = default;
  };
  std::variant<Retry, FetchError> value;

  friend bool operator==(const AttemptError&, const AttemptError&) = default;
};

// `game_base` (no trailing "/") + "/objets/" + the first two digits + "/" + the fingerprint, or
// BadRelease "empreinte invalide" when the text is not a fingerprint.
[[nodiscard]] Result<std::string, UpdateError> object_url(std::string_view game_base,
                                                          std::string_view sha256);

// What one download fetches, and the partial file that holds its bytes until they are verified.
struct FetchTarget {
  std::string url;
  std::filesystem::path part_path;
  distribution::Blob expected;
};

// What a download runs with. Bytes are added to `byte_counter` as they are re-hashed or received;
// `buffers` belong to this download alone while it runs.
struct FetchEnvironment {
  const net::HttpClient& client;
  std::atomic<std::uint64_t>& byte_counter;
  FetchBuffers& buffers;
  const FetchOptions& options;
};

// One attempt: re-hashes what the partial file already holds, asks only for the rest, streams the
// body through the write buffer into the file and the hasher, flushes it to the disk and verifies.
// A failed attempt takes back from the counter all it added. A complete, verified file stays at
// the target's partial path, closed.
[[nodiscard]] Result<void, AttemptError> download_attempt(const FetchTarget& target,
                                                          const FetchEnvironment& environment);

// The retry loop around download_attempt: NotFound and Write end it at once; a corrupt result is
// retried at once twice (one WARN each), then Corrupt; a transient failure is retried after a pause
// of first_pause doubled for each attempt before it, and is Unreachable at the sixth attempt. At
// most eight attempts.
[[nodiscard]] Result<void, FetchError> fetch_object(const FetchTarget& target,
                                                    const FetchEnvironment& environment);

// The same with buffers of its own, for the engine's one-at-a-time downloads.
[[nodiscard]] Result<void, FetchError> fetch_object(const FetchTarget& target, const net::HttpClient& client,
                                                    std::atomic<std::uint64_t>& byte_counter,
                                                    const FetchOptions& options = {});

}  // namespace velmora::update
