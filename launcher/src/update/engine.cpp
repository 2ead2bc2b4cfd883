#include "update/engine.h"

#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "net/http.h"
#include "platform/file.h"
#include "update/copy_leftovers.h"
#include "update/install_lock.h"
#include "update/path_with_suffix.h"
#include "update/retired_files.h"
#include "update/state.h"
#include "velmora/base/log.h"
#include "velmora/base/runtime.h"
#include "velmora/base/text.h"
#include "velmora/distribution/blob.h"
#include "velmora/distribution/manifest.h"

namespace velmora::update {
namespace {

namespace fs = std::filesystem;
using distribution::Blob;
using distribution::Release;
using distribution::ReleaseFile;

constexpr std::string_view kLogTarget = "launcher_lib::update";

std::string manifest_relative() {
  return std::string(distribution::PACK_DIR) + "/" + std::string(distribution::MANIFEST_FILE);
}

std::uint64_t total_size(std::span<const ReleaseFile> files) {
  std::uint64_t total = 0;
  for (const ReleaseFile& file : files) {
    total = saturating_add(total, file.blob.size);
  }
  return total;
}

void set_phase(ProgressTracker& tracker, common::UpdatePhase phase) {
  tracker.update_record([phase](common::UpdateProgress& record) { record.phase = phase; });
}

// Downloads the newer launcher to <exe>.nouveau when one is published, this one is not it, and the
// channel can be trusted with an executable. Every failure here only skips the replacement.
std::optional<Relaunch> launcher_step(const UpdateContext& context, ProgressTracker& tracker,
                                      const Release& release, const EngineOptions& options) {
  const std::optional<Blob>& published = release.launcher.executable;
  if (!context.exe || !published || !context.game.starts_with("https://")) {
    return std::nullopt;
  }
  const auto own = distribution::hash_file(*context.exe);
  if (own && *own == *published) {
    log::warn(kLogTarget, "le lanceur publié est celui-ci : remplacement ignoré");
    return std::nullopt;
  }
  tracker.update_record([&](common::UpdateProgress& record) {
    record.phase = common::UpdatePhase::Launcher;
    record.total = published->size;
    record.files_total = 1;
  });
  const auto url = object_url(context.game, published->sha256);
  if (!url) {
    return std::nullopt;
  }
  const fs::path target = path_with_suffix(*context.exe, "nouveau");
  auto fetched = fetch_object(FetchTarget{std::move(*url), target, *published}, context.client,
                              tracker.download_bytes(), options.downloads.fetch);
  if (fetched) {
    return Relaunch{*context.exe};
  }
  log::warn(kLogTarget, "nouveau lanceur non téléchargé", {{"error", fetched.error().message()}});
  set_phase(tracker, common::UpdatePhase::Checking);
  return std::nullopt;
}

// The pack manifest's bytes, and the partial file they were downloaded to when the installed copy
// was not the published one (it is installed once everything else is).
struct PackManifest {
  std::string bytes;
  std::optional<fs::path> downloaded;
};

// The installed copy when it is the published one, else the published one fetched to
// paquet-<sha256>.part.
Result<PackManifest, UpdateError> pack_manifest(const UpdateContext& context, ProgressTracker& tracker,
                                                const Release& release, const fs::path& download_dir,
                                                const EngineOptions& options) {
  const Blob& expected = release.pack.manifest;
  const fs::path installed = context.install_dir / manifest_relative();
  // A copy of another size cannot match: it is not even read.
  if (const auto metadata = platform::file_metadata(installed); metadata && metadata->size == expected.size) {
    if (auto bytes = platform::read_whole_file(installed)) {
      distribution::BlobHasher hasher;
      hasher.update(*bytes);
      if (std::move(hasher).finish() == expected) {
        return PackManifest{std::move(*bytes), std::nullopt};
      }
    }
  }
  const fs::path part = download_dir / ("paquet-" + expected.sha256 + ".part");
  auto url = object_url(context.game, expected.sha256);
  if (!url) {
    return fail(std::move(url.error()));
  }
  if (auto fetched = fetch_object(FetchTarget{std::move(*url), part, expected}, context.client,
                                  tracker.download_bytes(), options.downloads.fetch);
      !fetched) {
    return fail(map_fetch_error(manifest_relative(), std::move(fetched.error())));
  }
  auto bytes = platform::read_whole_file(part);
  if (!bytes) {
    return fail(map_io_error(bytes.error()));
  }
  return PackManifest{std::move(*bytes), part};
}

// The manifest's bytes and then its records are let go as soon as they have been read: with many
// files, each is about as large as the list itself.
Result<std::vector<ReleaseFile>, UpdateError> install_list(const Release& release,
                                                           std::string manifest_bytes) {
  auto manifest = distribution::parse_manifest(manifest_bytes);
  std::string().swap(manifest_bytes);
  if (!manifest) {
    return fail(UpdateError{UpdateError::BadRelease{manifest.error().message}});
  }
  auto files = distribution::install_files(release, std::move(*manifest));
  if (!files) {
    return fail(UpdateError{UpdateError::BadRelease{std::move(files.error())}});
  }
  return std::move(*files);
}

KeptPaths kept_paths(std::span<const ReleaseFile> files) {
  KeptPaths kept;
  kept.reserve(files.size() + 1);
  for (const ReleaseFile& file : files) {
    kept.insert(text::ascii_lowercase(file.path));
  }
  kept.insert(text::ascii_lowercase(manifest_relative()));
  return kept;
}

// The published release, read from <game>/version.json.
Result<Release, UpdateError> read_release(const UpdateContext& context) {
  auto body = net::http_get(context.client, context.game + "/version.json", kReleaseLimit);
  if (!body) {
    return fail(UpdateError{UpdateError::Unreachable{}});
  }
  auto parsed = distribution::parse_release(body->view());
  if (!parsed) {
    return fail(UpdateError{UpdateError::BadRelease{std::move(parsed.error())}});
  }
  return std::move(*parsed);
}

// The download folder, and whether it was there before the run: a run that did not end well left
// it, with whatever it was doing when it ended.
struct DownloadFolder {
  fs::path path;
  bool left_by_earlier_run = false;
};

// Enters the scanning phase with the release's version and the launcher notice, and makes sure the
// download folder exists.
Result<DownloadFolder, UpdateError> begin_scanning(const UpdateContext& context, ProgressTracker& tracker,
                                                   const Release& release,
                                                   const std::optional<common::LauncherNotice>& notice) {
  tracker.update_record([&](common::UpdateProgress& record) {
    record.phase = common::UpdatePhase::Scanning;
    record.version = release.version;
    record.launcher = notice;
  });
  fs::path download_dir = context.install_dir / ".velmora" / "telechargements";
  std::error_code error;
  const bool created = fs::create_directories(download_dir, error);
  if (error) {
    return fail(map_io_error(error));
  }
  return DownloadFolder{std::move(download_dir), !created};
}

// Checks the installation against the list and deletes the files a former release installed;
// returns what must be downloaded.
Result<std::vector<ReleaseFile>, UpdateError> check_installation(const UpdateContext& context,
                                                                 ProgressTracker& tracker,
                                                                 std::span<const ReleaseFile> files,
                                                                 State& state, bool full,
                                                                 const EngineOptions& options) {
  tracker.set_totals(full ? total_size(files) : 0, files);
  auto needed = scan_installation(context.install_dir, files, state, full, tracker.scan_counters(),
                                  options.on_scan_worker_start);
  if (!needed) {
    return fail(UpdateError{UpdateError::Write{std::move(needed.error())}});
  }
  if (const std::uint64_t removed = remove_retired_files(context.install_dir, state, kept_paths(files), full);
      removed > 0) {
    log::info(kLogTarget, "fichiers retirés supprimés", {{"removed", removed}});
  }
  return std::move(*needed);
}

// Downloads and places every needed file, the counters starting again from zero; returns the
// number of bytes downloaded. The state records each file as it lands.
Result<std::uint64_t, UpdateError> download_needed(const UpdateContext& context, ProgressTracker& tracker,
                                                   std::vector<ReleaseFile> needed,
                                                   const fs::path& download_dir, State& state,
                                                   const InstallLock& lock, const EngineOptions& options) {
  const std::vector<DownloadJob> jobs = plan_downloads(needed);
  const std::uint64_t octets = total_size(jobs);
  const std::size_t needed_count = needed.size();
  needed = {};
  tracker.update_record([&](common::UpdateProgress& record) {
    record.phase = common::UpdatePhase::Downloading;
    record.total = octets;
    record.done = 0;
    record.files_total = needed_count;
    record.files_done = 0;
    tracker.download_bytes().store(0, std::memory_order_relaxed);
    tracker.download_files().store(0, std::memory_order_relaxed);
  });
  runtime::Locked<State> shared_state(std::move(state));
  runtime::Locked<runtime::Clock::time_point> last_save(runtime::Clock::now());
  auto downloaded = download_all(jobs, DownloadPhase{.context = context,
                                                     .tracker = tracker,
                                                     .download_dir = download_dir,
                                                     .state = shared_state,
                                                     .last_save = last_save,
                                                     .options = options.downloads,
                                                     .folder_held = [&lock] { return lock.still_held(); }});
  state = shared_state.with([](State& held) { return std::move(held); });
  if (!downloaded) {
    return fail(std::move(downloaded.error()));
  }
  return octets;
}

// Installs the pack manifest once every other file is in place, records it and saves the install
// state.
Result<void, UpdateError> install_manifest(const UpdateContext& context, ProgressTracker& tracker,
                                           const Release& release, const PackManifest& manifest,
                                           State& state) {
  set_phase(tracker, common::UpdatePhase::Installing);
  const fs::path manifest_path = context.install_dir / manifest_relative();
  if (manifest.downloaded) {
    if (auto installed = install_file(*manifest.downloaded, manifest_path); !installed) {
      return fail(std::move(installed.error()));
    }
  }
  const auto metadata = platform::file_metadata(manifest_path);
  if (!metadata) {
    return fail(map_io_error(metadata.error()));
  }
  record_installed(state, manifest_relative(), release.pack.manifest, *metadata);
  if (auto saved = save_state(state, context.install_dir); !saved) {
    return fail(map_io_error(saved.error()));
  }
  return {};
}

// Back to the record of a run that starts: the run starts again once the folder was moved.
void restart_progress(ProgressTracker& tracker) {
  tracker.update_record([&](common::UpdateProgress& record) {
    record = common::UpdateProgress{};
    tracker.download_bytes().store(0, std::memory_order_relaxed);
    tracker.download_files().store(0, std::memory_order_relaxed);
    tracker.scan_counters()->bytes.store(0, std::memory_order_relaxed);
    tracker.scan_counters()->files.store(0, std::memory_order_relaxed);
  });
}

// The folder work of a run, under the folder's lock: Done, or nullopt when the folder was renamed
// from under the run (or its lock file replaced) and the run must start again at the install path.
// Checked before anything is written into the folder, before the scan, before the downloads (and
// by each download) and before the install: a run never goes on in a folder that another run may
// hold.
Result<std::optional<Done>, UpdateError> install_release(const UpdateContext& context,
                                                         ProgressTracker& tracker, const Release& release,
                                                         const std::optional<common::LauncherNotice>& notice,
                                                         bool full, const InstallLock& lock,
                                                         const EngineOptions& options) {
  if (!lock.still_held()) {
    return std::nullopt;
  }
  auto download_dir = begin_scanning(context, tracker, release, notice);
  if (!download_dir) {
    return fail(std::move(download_dir.error()));
  }
  // The install state is read while the pack manifest is fetched or read and checked: both are
  // whole documents to parse, and neither needs the other.
  State state;
  std::optional<std::jthread> state_reader;
  try {
    state_reader.emplace([&state, &context] { state = load_state(context.install_dir); });
  } catch (const std::system_error&) {
    state = load_state(context.install_dir);
  }
  auto manifest = pack_manifest(context, tracker, release, download_dir->path, options);
  if (!manifest) {
    return fail(std::move(manifest.error()));  // the reader is joined on the way out
  }
  auto files = install_list(release, std::move(manifest->bytes));
  if (!files) {
    return fail(std::move(files.error()));
  }
  state_reader.reset();  // joined: the state is read
  if (!lock.still_held()) {
    return std::nullopt;
  }
  // Copies cut short can only be left by a run that did not end well, which leaves the download
  // folder; the old ones beside the game's files are looked for in a full check too. A run that
  // follows a good one reads no folder for them.
  if (download_dir->left_by_earlier_run || full) {
    remove_copy_leftovers(context.install_dir, download_dir->path, *files);
  }
  auto needed = check_installation(context, tracker, *files, state, full, options);
  if (!needed) {
    return fail(std::move(needed.error()));
  }
  *files = {};  // the needed files are copies: the list is not held through the downloads
  if (!lock.still_held()) {
    return std::nullopt;
  }
  auto octets =
      download_needed(context, tracker, std::move(*needed), download_dir->path, state, lock, options);
  if (!octets) {
    return fail(std::move(octets.error()));
  }
  if (!lock.still_held()) {
    return std::nullopt;
  }
  if (auto installed = install_manifest(context, tracker, release, *manifest, state); !installed) {
    return fail(std::move(installed.error()));
  }
  std::error_code ignored;
  fs::remove_all(download_dir->path, ignored);
  return Done{release.version, *octets};
}

// One pass of a run: takes the folder's lock, reads the release again into `release` when another
// run held the folder until then, replaces the launcher when a newer one is published, and
// installs the release. nullopt when the folder moved from under the pass: the lock it held is let
// go, and the next pass comes back to the install path.
Result<std::optional<EngineOutcome>, UpdateError> run_locked(const UpdateContext& context,
                                                             ProgressTracker& tracker, Release& release,
                                                             bool full, const EngineOptions& options) {
  // A second launcher waits here, still in the phase "checking", and then finds the first one's
  // work done.
  const auto lock = InstallLock::take(context.install_dir);
  if (!lock) {
    return fail(lock.error());
  }
  if (lock->waited()) {
    // The site may have published another release while this run waited, and the run that held the
    // folder may have installed it.
    auto again = read_release(context);
    if (!again) {
      return fail(std::move(again.error()));
    }
    release = std::move(*again);
  }

  // A newer launcher comes first: once it runs, it updates the game itself.
  const std::optional<common::LauncherNotice> notice = launcher_status(context.site, release);
  if (notice) {
    if (auto relaunch = launcher_step(context, tracker, release, options)) {
      return std::optional<EngineOutcome>(*std::move(relaunch));
    }
    if (notice->required) {
      return fail(UpdateError{UpdateError::LauncherRequired{*notice}});
    }
  }

  auto installed = install_release(context, tracker, release, notice, full, *lock, options);
  if (installed && *installed) {
    return std::optional<EngineOutcome>(**std::move(installed));
  }
  // A failure after the folder moved from under the run may come from the move: the run starts
  // again at the install path instead.
  if (!installed && lock->still_held()) {
    return fail(std::move(installed.error()));
  }
  return std::nullopt;
}

}  // namespace

std::optional<common::LauncherNotice> launcher_status(std::string_view site, const Release& release) {
  const auto running = distribution::parse_version(common::kLauncherVersion);
  const auto latest = distribution::parse_version(release.launcher.latest);
  const auto minimum = distribution::parse_version(release.launcher.minimum);
  if (!running || !latest || !minimum) {
    return std::nullopt;
  }
  if (*running < *latest || *running < *minimum) {
    return common::LauncherNotice{release.launcher.latest, std::string(site) + release.launcher.download,
                                  *running < *minimum};
  }
  return std::nullopt;
}

Result<EngineOutcome, UpdateError> update_game(const UpdateContext& context, ProgressTracker& tracker,
                                               bool full, const EngineOptions& options) {
  auto release = read_release(context);
  if (!release) {
    return fail(std::move(release.error()));
  }
  for (;;) {
    auto outcome = run_locked(context, tracker, *release, full, options);
    if (!outcome) {
      return fail(std::move(outcome.error()));
    }
    if (*outcome) {
      return **std::move(outcome);
    }
    restart_progress(tracker);
  }
}

}  // namespace velmora::update
