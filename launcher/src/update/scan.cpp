/*
 * Decides which release files must be downloaded: four threads take indexes from a shared atomic
 * cursor in largest-first order, keep files whose recorded state still matches, hash the rest, and
 * collect needed and refreshed indexes under separate locks. Once they are joined, the calling
 * thread writes the refreshed entries into the State and returns the needed files in list order. A
 * worker that cannot start or throws stops the hand-out and turns the whole scan into a text-only
 * error.
 */
#include "update/scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <numeric>
#include <optional>
#include <string>

#include "platform/scan_metadata.h"
#include "platform/stack_thread.h"
#include "velmora/distribution/blob.h"

namespace velmora::update {

bool is_unchanged(const State& state, std::string_view path, const distribution::Blob& expected,
                  const platform::FileMetadata& metadata) {
  // The look-up uses the exact path string; no case folding is applied.
  const auto entry = state.files.find(std::string(path));
  if (entry == state.files.end()) {
    return false;
  }
  const Installed& recorded = entry->second;
  // Any difference in the recorded fingerprint or the on-disk size forces hashing.
  if (recorded.sha256 != expected.sha256 || recorded.size != expected.size ||
      metadata.size != recorded.size) {
    return false;
  }
  const std::optional<std::uint64_t> modified = modified_nanos(metadata.modified);
  // A last-write time that modified_nanos cannot represent never counts as unchanged.
  return modified.has_value() && *modified == recorded.modified;
}

std::vector<std::size_t> scan_order(std::span<const distribution::ReleaseFile> files) {
  std::vector<std::size_t> order(files.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Equal sizes keep list order; sizes [5, 9, 5] give the order [1, 0, 2].
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return files[a].blob.size > files[b].blob.size; });
  return order;
}

void scan_worker(ScanShared& shared) {
  // One buffer for every file this worker hashes: fresh 256 KiB blocks per file are costly.
  distribution::HashBuffer buffer;
  for (;;) {
    // fetch_add gives each position to exactly one worker; a position at or past the end,
    // including after record_failure moves the cursor there, ends the worker.
    const std::size_t position = shared.next_index.fetch_add(1, std::memory_order_relaxed);
    if (position >= shared.order.size()) {
      return;
    }
    const std::size_t index = shared.order[position];
    const distribution::ReleaseFile& file = shared.files[index];
    const std::filesystem::path path = shared.install_dir / file.path;

    bool needed = true;
    std::optional<platform::FileMetadata> refreshed;
    const auto found = platform::followed_metadata(path);
    // A missing file, an entry that is not a regular file, or a wrong size is needed without being
    // read.
    if (found && found->kind == platform::EntryKind::File && found->metadata.size == file.blob.size) {
      // With full the shortcut is skipped, so every file of the right size is hashed.
      if (!shared.full && is_unchanged(shared.state, file.path, file.blob, found->metadata)) {
        needed = false;
      } else {
        const auto hashed = distribution::hash_file(path, buffer);
        // The bytes count toward scan progress whether the hash matched, differed or failed.
        shared.counters.bytes.fetch_add(found->metadata.size, std::memory_order_relaxed);
        if (hashed && hashed->size == file.blob.size && hashed->sha256 == file.blob.sha256) {
          needed = false;
          // Only a hash match records fresh metadata; a file kept by the shortcut already has a
          // matching entry.
          refreshed = found->metadata;
        }
      }
    }

    if (needed) {
      const std::lock_guard lock(shared.needed_mutex);
      shared.needed.push_back(index);
    } else if (refreshed) {
      const std::lock_guard lock(shared.refreshed_mutex);
      shared.refreshed.emplace_back(index, *refreshed);
    }
    // Each file is counted once, whatever its outcome.
    shared.counters.files.fetch_add(1, std::memory_order_relaxed);
  }
}

Result<std::vector<distribution::ReleaseFile>, IoError> scan_installation(
    const std::filesystem::path& install_dir, std::span<const distribution::ReleaseFile> files, State& state,
    bool full, std::shared_ptr<ScanCounters> counters, const ScanWorkerStart& on_worker_start) {
  ScanShared shared(install_dir, files, state, full, *counters);

  std::mutex failure_mutex;
  std::optional<std::string> failure;
  const auto record_failure = [&](std::string text) {
    const std::lock_guard lock(failure_mutex);
    if (!failure) {
      failure = std::move(text);
    }
    // The others stop taking files: the scan has failed whatever they find.
    shared.next_index.store(files.size(), std::memory_order_relaxed);
  };

  {
    std::vector<platform::StackThread> workers;
    workers.reserve(kScanThreads);
    for (std::size_t i = 0; i < kScanThreads; ++i) {
      auto started = platform::StackThread::start(kScanStackBytes, [&] {
        try {
          if (on_worker_start) {
            on_worker_start();
          }
          scan_worker(shared);
        } catch (const std::exception& e) {
          record_failure(fmt::format("fil d'analyse arrêté : {}", e.what()));
        }
      });
      if (!started) {
        record_failure(fmt::format("fil d'analyse impossible à démarrer : {}", started.error().message()));
        // Workers already started keep running and are joined at the end of the block.
        break;
      }
      workers.push_back(std::move(*started));
    }
  }  // every worker has been joined here

  if (failure) {
    return fail(IoError::other(std::move(*failure)));
  }
  // The State is changed only now, when no worker reads it any more.
  for (const auto& [index, metadata] : shared.refreshed) {
    record_installed(state, files[index].path, files[index].blob, metadata);
  }
  // Sorting the indexes turns completion order back into install-list order.
  std::sort(shared.needed.begin(), shared.needed.end());
  std::vector<distribution::ReleaseFile> needed;
  needed.reserve(shared.needed.size());
  for (const std::size_t index : shared.needed) {
    needed.push_back(files[index]);
  }
  return needed;
}

}  // namespace velmora::update
