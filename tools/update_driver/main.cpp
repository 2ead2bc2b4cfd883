// velmora-update: runs the update engine once, outside the launcher.
//
//   velmora-update <game-base> <install-dir> [--exe <path>] [--site <base>] [--full]
//
// Prints "progress <json>" every 250 ms (and once at the end), then one outcome line:
// "done <version> <octets>" (exit code 0), "relaunch <exe>" (exit code 3) or "failed <message>"
// (exit code 1). Bad arguments: exit code 2. Log lines go to standard output as in the launcher.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "common/update_progress.h"
#include "net/http.h"
#include "update/engine.h"
#include "update/progress_tracker.h"
#include "update/update_context.h"
#include "velmora/base/log.h"

namespace {

using namespace std::chrono_literals;
using velmora::update::UpdateContext;
namespace update = velmora::update;

// Parsed command line; `exe` and `site` stay empty unless their option was given.
struct Arguments {
  std::string game;
  std::string install_dir;
  std::optional<std::string> exe;
  std::optional<std::string> site;
  bool full = false;
};

// Walks the arguments once, so options and the two positional values may come in any order; for
// example ["g", "d", "--site", "s"] gives game "g", install_dir "d", site "s". A repeated option
// keeps its last value.
std::optional<Arguments> parse_arguments(const std::vector<std::string_view>& args) {
  Arguments parsed;
  std::vector<std::string_view> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--full") {
      parsed.full = true;
    } else if ((args[i] == "--exe" || args[i] == "--site") && i + 1 < args.size()) {
      (args[i] == "--exe" ? parsed.exe : parsed.site) = std::string(args[++i]);
    } else if (args[i].starts_with("--")) {
      return std::nullopt;
    } else {
      positional.push_back(args[i]);
    }
  }
  // Anything but exactly two positional values (game base, install directory) is a usage error.
  if (positional.size() != 2) {
    return std::nullopt;
  }
  parsed.game = std::string(positional[0]);
  parsed.install_dir = std::string(positional[1]);
  return parsed;
}

// Flushes after every line so that a process reading a pipe sees each progress line as it is
// printed, not when a buffer fills.
void print_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  velmora::log::install(velmora::log::options_from_environment());
  const auto arguments = parse_arguments(std::vector<std::string_view>(argv + 1, argv + argc));
  if (!arguments) {
    std::fputs("usage: velmora-update <game-base> <install-dir> [--exe <path>] [--site <base>] [--full]\n",
               stderr);
    return 2;
  }
  const auto game = velmora::net::normalize_base_url(arguments->game);
  // Without `--site`, the site is the game base itself.
  const auto site = velmora::net::normalize_base_url(arguments->site.value_or(arguments->game));
  if (!game || !site) {
    // The game base is checked first, so when both are bad only its error is printed.
    std::fputs(fmt::format("{}\n", (!game ? game.error() : site.error()).message()).c_str(), stderr);
    return 2;
  }
  auto client = velmora::net::build_http_client();
  if (!client) {
    std::fputs(fmt::format("{}\n", client.error().message()).c_str(), stderr);
    return 1;
  }
  UpdateContext context = UpdateContext::make(*client, *game, *site, arguments->install_dir);
  if (arguments->exe) {
    context.exe = *arguments->exe;
  }

  update::ProgressTracker tracker;
  std::promise<velmora::Result<update::EngineOutcome, update::UpdateError>> promise;
  auto outcome_future = promise.get_future();
  // The lambda captures `context`, `tracker` and `arguments` by reference; the jthread joins when
  // `main` returns, after the future is ready.
  std::jthread engine([&] { promise.set_value(update::update_game(context, tracker, arguments->full)); });
  while (outcome_future.wait_for(250ms) != std::future_status::ready) {
    print_line("progress " + velmora::common::progress_json(tracker.progress_snapshot()));
  }
  // Printed once more after the loop, so the final state appears even when the engine finishes
  // before the first 250 ms wait ends.
  print_line("progress " + velmora::common::progress_json(tracker.progress_snapshot()));

  const auto outcome = outcome_future.get();
  if (!outcome) {
    print_line("failed " + outcome.error().message());
    return 1;
  }
  if (const auto* done = std::get_if<update::Done>(&*outcome)) {
    print_line(fmt::format("done {} {}", done->version, done->octets));
    return 0;
  }
  // Any outcome that is not `Done` is read here as `Relaunch`.
  print_line("relaunch " + std::get<update::Relaunch>(*outcome).exe.string());
  return 3;
}
