// An Application that records what the launcher asks of its shell.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/application.h"
#include "core/launcher_state.h"

namespace velmora::testing {

// Each emit, open_address and open_folder call is appended to a list under mutex_, so a test can
// read the lists while another thread is still reporting. pick_folder and request_exit keep no
// state beyond exit_code_.
class FakeApplication : public core::Application {
 public:
  core::LauncherState* state() override { return state_.get(); }
  void manage(std::unique_ptr<core::LauncherState> state) override { state_ = std::move(state); }
  Result<std::filesystem::path, std::string> settings_folder() override { return settings_folder_; }
  // The line is recorded as the event name, a space and the payload, before the failure check.
  // With emit_fails_ set, the event still shows up in events() even though the caller gets the
  // failure text.
  Result<void, std::string> emit(std::string_view event, std::string payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::string(event) + " " + payload);
    if (emit_fails_) {
      return fail(std::string("fenêtre fermée"));
    }
    return {};
  }
  common::CommandResult<void> open_address(const std::string& address) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(address);
    return {};
  }
  common::CommandResult<void> open_folder(const std::filesystem::path& folder) override {
    std::lock_guard lock(mutex_);
    // Folders go into the same list as addresses, as native path strings, so opened() keeps the
    // order of both kinds of call together.
    opened_.push_back(folder.native());
    return {};
  }
  // Calls back at once, before returning, and always with no folder.
  void pick_folder(core::FolderPicked picked) override { picked(std::nullopt); }
  // Only stores the code; nothing stops.
  void request_exit(int code) override { exit_code_ = code; }

  // Starts as a failure, so setup stops at the settings folder until a test assigns a path here.
  Result<std::filesystem::path, std::string> settings_folder_ = fail(std::string("pas de dossier"));
  bool emit_fails_ = false;
  std::optional<int> exit_code_;

  // Returns a copy taken under the lock, so the caller's vector does not change while other
  // threads emit.
  [[nodiscard]] std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  [[nodiscard]] std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  std::unique_ptr<core::LauncherState> state_;
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::string> opened_;
};

}  // namespace velmora::testing
