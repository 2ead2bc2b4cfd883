// The update engine: one complete update run. Reads the published release, replaces the launcher
// when a newer one is published (downloading it to <exe>.nouveau), checks the installation, deletes
// retired files, downloads and installs what is missing or damaged, and saves the install state.
//
// update_game blocks the calling thread for the whole run: call it on a thread of its own. Once the
// release is read, it holds the install folder's lock (.velmora/verrou, update/install_lock.h) to the
// end of the run, first waiting in the phase "checking" while another process's run holds it, and
// then reading the release again; the lock ends with the process, so a killed launcher never leaves
// the folder locked, and no child process inherits it. A folder renamed from under the run (by a
// program that does not take the lock) sends the run back to its start at the install path.
// It only writes phases, totals, the version and the launcher notice into the tracker (under its
// record lock) and advances the tracker's counters; the caller may take snapshots concurrently. A
// failed run leaves installed files and the download folder's partial files in place for the next
// run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/build_info.h"
#include "common/update_progress.h"
#include "update/download.h"
#include "update/progress_tracker.h"
#include "update/scan.h"
#include "update/update_context.h"
#include "update/update_error.h"
#include "velmora/base/result.h"
#include "velmora/distribution/release.h"

namespace velmora::update {

// Largest release document accepted.
inline constexpr std::size_t kReleaseLimit = 65'536;

// The installation matches the release `version`; `octets` is the total size of the objects
// downloaded for the game (0 when nothing was needed).
struct Done {
  std::string version;
  std::uint64_t octets = 0;
  friend bool operator==(const Done&, const Done&) = default;
};

// A newer launcher was downloaded to <exe>.nouveau; it must be handed over.
struct Relaunch {
  std::filesystem::path exe;
  friend bool operator==(const Relaunch&, const Relaunch&) = default;
};

using EngineOutcome = std::variant<Done, Relaunch>;

struct EngineOptions {
  DownloadOptions downloads;  // its `fetch` also serves the release's own objects
  ScanWorkerStart on_scan_worker_start;
};

// The notice to show when the running launcher is below the published `latest` or `minimum`
// (`required` when below `minimum`); none when it is current or a version text does not parse.
[[nodiscard]] std::optional<common::LauncherNotice> launcher_status(std::string_view site,
                                                                    const distribution::Release& release);

// One update run; `full` hashes every installed file of the right size whatever the install state
// says. The launcher step runs only over https: over plain http the executable and the fingerprint
// it is checked against would come over the same unauthenticated channel.
[[nodiscard]] Result<EngineOutcome, UpdateError> update_game(const UpdateContext& context,
                                                             ProgressTracker& tracker, bool full,
                                                             const EngineOptions& options = {});

}  // namespace velmora::update
