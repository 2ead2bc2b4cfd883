#include "update/download.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "platform/file.h"
#include "platform/file_copy.h"
#include "update/copy_leftovers.h"
#include "velmora/base/log.h"

namespace velmora::update {
namespace {

constexpr std::string_view kLogTarget = "launcher_lib::update";

Result<void, UpdateError> create_parents(const std::filesystem::path& target) {
  const std::filesystem::path parent = target.parent_path();
  if (parent.empty()) {
    return {};
  }
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (error) {
    return fail(map_io_error(error));
  }
  return {};
}

// Puts the fetched object at one target: a copy, or for the last target the partial file itself.
// The copy is made in the download folder, which the engine owns and empties: a copy cut short
// never leaves a file in the game's folders.
Result<void, UpdateError> place(const std::filesystem::path& part, const std::filesystem::path& target,
                                const std::filesystem::path& temporary, bool last) {
  if (last) {
    return install_file(part, target);
  }
  if (auto created = create_parents(target); !created) {
    return created;
  }
  if (auto copied = platform::copy_file(part, target, temporary); !copied) {
    return fail(map_io_error(copied.error()));
  }
  return {};
}

UpdateError folder_moved() {
  return UpdateError{
      UpdateError::Write{IoError::other("dossier d'installation déplacé pendant la mise à jour")}};
}

// A failed save is only logged: the state file is a cache, and the next save is due one interval
// later.
void save_logged(const State& state, const std::filesystem::path& install_dir) {
  if (auto saved = save_state(state, install_dir); !saved) {
    log::warn(kLogTarget, "état de l'installation non enregistré", {{"error", saved.error().message()}});
  }
}

// Moves every entry of `recent` into `base`, a recent one replacing the base's entry of the same
// path; the map nodes themselves move, nothing is copied.
void merge_into(State& base, State&& recent) {
  while (!recent.files.empty()) {
    auto node = recent.files.extract(recent.files.begin());
    auto placed = base.files.insert(std::move(node));
    if (!placed.inserted) {
      placed.position->second = std::move(placed.node.mapped());
    }
  }
}

}  // namespace

// The periodic saves of one download_all, written on its calling thread. That thread owns the
// State for the phase; the jobs record into the phase's locked State, which each save empties into
// it (map nodes move, nothing is copied), so the lock is only held to record one entry or to swap
// the recent ones out, and the document goes to the file in pieces.
class PeriodicSaves {
 public:
  explicit PeriodicSaves(const DownloadPhase& phase)
      : phase_(phase), whole_(phase.state.with([](State& held) { return std::exchange(held, State{}); })) {}

  // From a job: a save is due.
  void request() {
    {
      const std::lock_guard lock(mutex_);
      requested_ = true;
    }
    wake_.notify_one();
  }
  // From whichever thread ends the last slot: serve() returns.
  void end() {
    {
      const std::lock_guard lock(mutex_);
      ended_ = true;
    }
    wake_.notify_one();
  }
  // On the calling thread of download_all, until end(): requests that come while a save is being
  // written make one more save, not one each.
  void serve() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return requested_ || ended_; });
      if (!requested_) {
        return;
      }
      requested_ = false;
      lock.unlock();
      gather();
      save_logged(whole_, phase_.context.install_dir);
      lock.lock();
    }
  }
  // Puts the whole State back under the phase's lock.
  void finish() {
    gather();
    phase_.state.with([this](State& held) { held = std::move(whole_); });
  }

 private:
  void gather() {
    merge_into(whole_, phase_.state.with([](State& held) { return std::exchange(held, State{}); }));
  }

  const DownloadPhase& phase_;
  State whole_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool ended_ = false;
};

namespace {

// The save at most every `save_interval`, due for the job that ends first after the mark.
void save_if_due(const DownloadPhase& phase) {
  const auto now = runtime::Clock::now();
  const bool due = phase.last_save.with([&](runtime::Clock::time_point& last) {
    if (std::chrono::floor<std::chrono::seconds>(now - last) < phase.options.save_interval) {
      return false;
    }
    last = now;
    return true;
  });
  if (!due) {
    return;
  }
  if (phase.saves != nullptr) {
    phase.saves->request();
    return;
  }
  phase.state.with([&](const State& state) { save_logged(state, phase.context.install_dir); });
}

// Puts a flushed object at each of the job's targets, counts and records each, then saves the state
// when a save is due.
Result<void, UpdateError> place_everywhere(const DownloadJob& job, const DownloadPhase& phase,
                                           const std::filesystem::path& part) {
  const std::filesystem::path temporary = copy_temporary(phase.download_dir, job.blob.sha256);
  for (std::size_t i = 0; i < job.targets.size(); ++i) {
    const std::string& relative = job.targets[i];
    const std::filesystem::path target = phase.context.install_dir / relative;
    if (auto placed = place(part, target, temporary, i + 1 == job.targets.size()); !placed) {
      return placed;
    }
    const auto metadata = platform::file_metadata(target);
    if (!metadata) {
      return fail(map_io_error(metadata.error()));
    }
    phase.tracker.download_files().fetch_add(1, std::memory_order_relaxed);
    phase.state.with([&](State& state) { record_installed(state, relative, job.blob, *metadata); });
  }
  save_if_due(phase);
  return {};
}

}  // namespace

std::vector<DownloadJob> plan_downloads(std::span<const distribution::ReleaseFile> needed) {
  std::vector<DownloadJob> jobs;
  std::unordered_map<std::string_view, std::size_t> position;
  position.reserve(needed.size());
  for (const distribution::ReleaseFile& file : needed) {
    // The keys view the needed list, which outlives the map.
    const auto [at, inserted] = position.try_emplace(file.blob.sha256, jobs.size());
    if (inserted) {
      jobs.push_back(DownloadJob{file.blob, {file.path}});
    } else {
      jobs[at->second].targets.push_back(file.path);
    }
  }
  return jobs;
}

std::uint64_t total_size(std::span<const DownloadJob> jobs) {
  std::uint64_t total = 0;
  for (const DownloadJob& job : jobs) {
    total = saturating_add(total, job.blob.size);
  }
  return total;
}

Result<void, UpdateError> download_all(std::span<const DownloadJob> jobs, const DownloadPhase& phase) {
  PeriodicSaves saves(phase);
  DownloadPhase with_saves = phase;
  with_saves.saves = &saves;
  const WhileRunning meanwhile{[&saves] { saves.serve(); }, [&saves] { saves.end(); }};
  auto done = run_in_slots(
      jobs.size(), phase.options.max_in_flight,
      [&](std::size_t index, FetchBuffers& buffers, std::stop_token stop) {
        return download_job(jobs[index], with_saves, buffers, std::move(stop));
      },
      &meanwhile);
  saves.finish();
  return done;
}

Result<void, UpdateError> download_job(const DownloadJob& job, const DownloadPhase& phase,
                                       FetchBuffers& buffers, std::stop_token stop) {
  const auto folder_held = [&phase] { return !phase.folder_held || phase.folder_held(); };
  if (!folder_held()) {
    return fail(folder_moved());
  }
  const std::filesystem::path part = phase.download_dir / (job.blob.sha256 + ".part");
  auto url = object_url(phase.context.game, job.blob.sha256);
  if (!url) {
    return fail(std::move(url.error()));
  }
  FetchOptions fetch = phase.options.fetch;
  fetch.stop = stop;
  // fetch_object flushes the object before it returns: nothing is put in place before its bytes are
  // on the disk.
  auto fetched =
      fetch_object(FetchTarget{std::move(*url), part, job.blob},
                   FetchEnvironment{phase.context.client, phase.tracker.download_bytes(), buffers, fetch});
  if (stop.stop_requested()) {
    return {};  // abandoned: what was fetched stays in the download folder for a later run
  }
  if (!fetched) {
    return fail(map_fetch_error(job.targets.front(), std::move(fetched.error())));
  }
  // A fetch may last long enough for the folder to move meanwhile; its partial file moved with it.
  if (!folder_held()) {
    return fail(folder_moved());
  }
  return place_everywhere(job, phase, part);
}

Result<void, UpdateError> install_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto created = create_parents(to); !created) {
    return created;
  }
  std::error_code error;
  std::filesystem::rename(from, to, error);
  if (error) {
    return fail(map_io_error(error));
  }
  return {};
}

}  // namespace velmora::update
