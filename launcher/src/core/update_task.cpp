#include "core/update_task.h"

#include <future>

#include "core/launcher_state.h"
#include "core/report_progress.h"
#include "platform/memory.h"
#include "update/engine.h"
#include "update/progress_tracker.h"
#include "velmora/base/log.h"
#include "velmora/base/runtime.h"

namespace velmora::core {

namespace {

constexpr std::string_view kLogTarget = "launcher_lib";

using EngineResult = Result<update::EngineOutcome, update::UpdateError>;

// An engine run that could not even run: no thread to be had, or memory exhausted.
update::UpdateError job_failure(std::string text) {
  return update::map_io_error(update::IoError::other(std::move(text)));
}

struct EngineRun {
  EngineResult outcome;
  common::UpdateProgress last;  // the final record, still to be reported
};

// One engine run with its ticks, up to its final record.
EngineRun run_engine(Application& app, const update::UpdateContext& context, bool full,
                     std::chrono::milliseconds tick) {
  update::ProgressTracker tracker;
  // The first tick is due at once; taking it before the engine starts makes every run's first
  // report "checking", all zero, even when the engine would have moved on before the tick.
  report_progress(app, tracker.progress_snapshot());
  auto next_tick = runtime::Clock::now() + tick;
  std::future<EngineResult> engine = runtime::spawn_blocking(
      [&context, &tracker, full] { return update::update_game(context, tracker, full); });
  while (true) {
    if (engine.wait_until(next_tick) == std::future_status::ready) {
      break;
    }
    report_progress(app, tracker.progress_snapshot());
    next_tick += tick;
  }
  auto taken = runtime::take_result(engine);
  if (!taken) {
    // The task itself never fails.
    taken = EngineResult(fail(job_failure(std::move(taken.error()))));
  }
  EngineResult outcome = std::move(*taken);
  // The run's lists and state are gone; their memory, spread over the download threads' arenas,
  // would otherwise stay with the process for as long as it runs.
  platform::give_back_free_memory();

  common::UpdateProgress last = tracker.progress_snapshot();
  last.speed = 0;
  last.eta_secs.reset();
  if (!outcome) {
    last.phase = common::UpdatePhase::Failed;
    last.message = outcome.error().message();
    if (const auto* required = std::get_if<update::UpdateError::LauncherRequired>(&outcome.error().value)) {
      last.launcher = required->notice;
    }
  } else if (const auto* done = std::get_if<update::Done>(&*outcome)) {
    last.phase = common::UpdatePhase::Ready;
    last.done = last.total;
    last.files_done = last.files_total;
    last.version = done->version;
  } else {
    last.done = last.total;
  }
  return {std::move(outcome), std::move(last)};
}

void report_failure(Application& app, common::UpdateProgress last, const update::UpdateError& error) {
  report_final_progress(app, last);
  log::warn(kLogTarget, "mise à jour impossible", {{"error", error.message()}});
}

}  // namespace

UpdateTaskOptions& update_task_options() {
  static UpdateTaskOptions options;
  return options;
}

void run_update(Application& app, update::UpdateContext context, bool full) {
  const UpdateTaskOptions options = update_task_options();
  while (true) {
    auto [outcome, last] = run_engine(app, context, full, options.tick);
    if (!outcome) {
      report_failure(app, std::move(last), outcome.error());
      return;
    }
    if (const auto* done = std::get_if<update::Done>(&*outcome)) {
      report_final_progress(app, last);
      log::info(
          kLogTarget, "jeu à jour",
          {{"version", done->version}, {"octets", done->octets}, {"dossier", context.install_dir.native()}});
      return;
    }
    // A hand-over keeps the running mark: the program ends, or the next run starts at once.
    report_progress(app, last);
    const auto& relaunch = std::get<update::Relaunch>(*outcome);
    const Result<void, std::string> handed_over =
        runtime::run_blocking([exe = relaunch.exe, wait = options.relaunch] {
          return update::relaunch_launcher(exe, wait);
        }).and_then([](Result<void, std::string> relaunched) { return relaunched; });
    if (handed_over) {
      log::info(kLogTarget, "nouveau lanceur ouvert : fermeture de celui-ci");
      app.request_exit(0);
      return;
    }
    log::warn(kLogTarget, "nouveau lanceur non démarré", {{"error", handed_over.error()}});
    // Without an executable path the next run skips the launcher step.
    context.exe.reset();
  }
}

void start_update(Application& app, update::UpdateContext context, bool full) {
  auto started = runtime::spawn(
      [&app, context = std::move(context), full]() mutable { run_update(app, std::move(context), full); });
  if (!started) {
    // Ends as a run whose engine could not run: "failed" with the reason, the mark cleared.
    common::UpdateProgress last;
    last.phase = common::UpdatePhase::Failed;
    const update::UpdateError error = job_failure(std::move(started.error()));
    last.message = error.message();
    report_failure(app, std::move(last), error);
  }
}

}  // namespace velmora::core
