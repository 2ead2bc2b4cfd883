// LauncherState: the one application state, created once by the setup step and alive until the
// process ends. Commands reach it through the Application; any thread may use it.
//
// Locks: `session` sits under a fair mutex whose holder may keep it across network requests;
// `install_dir`, `update` and `after_update` sit under plain locks held only to copy or swap, and
// no code holds two plain locks at once. The one nesting is `play`, which copies the install
// folder while it holds the session lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/command_error.h"
#include "common/session.h"
#include "common/update_progress.h"
#include "net/http.h"
#include "velmora/base/runtime.h"

namespace velmora::core {

struct ActiveSession {
  common::Session session;
  bool remembered = false;
};

struct UpdateStatus {
  common::UpdateProgress progress;
  bool running = false;
};

struct LauncherState {
  common::CommandResult<net::HttpClient> client;  // never changes
  std::string site;
  std::string api;
  std::string game;
  std::optional<std::filesystem::path> exe;
  runtime::FairMutex<std::optional<ActiveSession>> session;
  runtime::Locked<std::filesystem::path> install_dir;
  runtime::Locked<UpdateStatus> update;
  runtime::Locked<bool> after_update;

  LauncherState(common::CommandResult<net::HttpClient> client_, std::string site_, std::string api_,
                std::string game_, std::optional<std::filesystem::path> exe_,
                std::filesystem::path install_dir_, bool after_update_)
      : client(std::move(client_)),
        site(std::move(site_)),
        api(std::move(api_)),
        game(std::move(game_)),
        exe(std::move(exe_)),
        install_dir(std::move(install_dir_)),
        after_update(after_update_) {}
};

[[nodiscard]] inline std::filesystem::path current_install_dir(const LauncherState& state) {
  return state.install_dir.copy();
}

[[nodiscard]] inline common::UpdateProgress update_status_snapshot(const LauncherState& state) {
  return state.update.with([](const UpdateStatus& s) { return s.progress; });
}

}  // namespace velmora::core
