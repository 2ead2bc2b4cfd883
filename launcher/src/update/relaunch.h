// The launcher hand-over: the old process swaps in the downloaded executable and starts it; the
// new one signals that it runs and removes the old executable.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "velmora/base/result.h"

namespace velmora::update {

struct RelaunchOptions {
  // How long the new launcher has to write its start signal.
  std::chrono::milliseconds wait_limit{30'000};
  std::chrono::milliseconds poll{100};
};

// The old launcher's side: swaps <exe>.nouveau in (keeping <exe>.ancien), starts it with the one
// argument --apres-maj and waits for its start signal. On any failure after the swap the old
// executable is renamed back. Blocks for up to the wait limit; run it on the blocking pool.
[[nodiscard]] Result<void, std::string> relaunch_launcher(const std::filesystem::path& exe,
                                                          const RelaunchOptions& options = {});

// The new launcher's side, run by the first `overview` of a process started with --apres-maj:
// writes the empty start signal <exe>.demarre and, when that worked, starts a detached thread that
// removes <exe>.ancien and then the signal. Logs "lanceur mis à jour" either way.
void write_start_signal(const std::filesystem::path& exe);

// The detached thread's body: waits (within 60 s) until the process that started this one has
// ended, deletes `old_exe` (retrying every 100 ms until the same deadline), then `signal`.
void remove_old_launcher(const std::filesystem::path& old_exe, const std::filesystem::path& signal);

// What a hand-over leaves beside the executable on a normal start: deletes <exe>.ancien and
// <exe>.demarre, ignoring every error.
void delete_update_leftovers(const std::filesystem::path& exe);

}  // namespace velmora::update
