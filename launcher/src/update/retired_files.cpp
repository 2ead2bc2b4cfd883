#include "update/retired_files.h"

#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/file_listing.h"
#include "velmora/base/log.h"
#include "velmora/base/text.h"
#include "velmora/distribution/manifest.h"
#include "velmora/distribution/path_rules.h"

namespace velmora::update {
namespace {

constexpr std::string_view kLogTarget = "launcher_lib::update";

// True when a folder on the way from the install folder to `relative` is a symbolic link: the file
// would then be reached through the link, perhaps outside the install folder.
bool passes_through_link(const std::filesystem::path& install_dir, std::string_view relative) {
  for (auto slash = relative.find('/'); slash != std::string_view::npos;
       slash = relative.find('/', slash + 1)) {
    std::error_code error;
    if (std::filesystem::is_symlink(
            std::filesystem::symlink_status(install_dir / relative.substr(0, slash), error))) {
      return true;
    }
  }
  return false;
}

// Regular files under `game`, relative to `install_dir` with "/" separators. Links are neither
// followed nor collected; folders that cannot be read are skipped. The kinds come from the folder
// listings, so the walk costs no look-up per file.
std::vector<std::string> walk_game_folder(const std::filesystem::path& install_dir) {
  std::vector<std::string> found;
  std::vector<std::string> stack{std::string(distribution::PACK_DIR)};
  while (!stack.empty()) {
    const std::string folder = std::move(stack.back());
    stack.pop_back();
    // A link at `game` itself is not followed either: nothing behind a link is walked.
    auto entries = platform::list_folder(install_dir / folder);
    if (!entries) {
      continue;
    }
    for (platform::ListedEntry& entry : *entries) {
      // Names stay the bytes the system gave: a name that is not UTF-8 then fails the path rules
      // instead of being rewritten into the name of another file.
      std::string relative = folder + "/" + entry.name;
      if (entry.kind == platform::EntryKind::Folder) {
        stack.push_back(std::move(relative));
      } else if (entry.kind == platform::EntryKind::File) {
        found.push_back(std::move(relative));
      }
    }
  }
  return found;
}

// From the parent of `relative` upwards, removes each folder that is empty; stops at the install
// folder itself or at the first folder that stays.
void remove_emptied_folders(const std::filesystem::path& install_dir, std::string_view relative) {
  for (auto slash = relative.rfind('/'); slash != std::string_view::npos && slash > 0;
       slash = relative.rfind('/', slash - 1)) {
    if (!platform::remove_empty_folder(install_dir / relative.substr(0, slash))) {
      return;
    }
  }
}

}  // namespace

std::uint64_t remove_retired_files(const std::filesystem::path& install_dir, State& state,
                                   const KeptPaths& kept_paths, bool full) {
  std::vector<std::string> retire;
  KeptPaths stale;
  for (const auto& [path, entry] : state.files) {
    std::string lower = text::ascii_lowercase(path);
    if (!kept_paths.contains(lower)) {
      retire.push_back(path);
      stale.insert(std::move(lower));
    }
  }
  if (full) {
    for (std::string& path : walk_game_folder(install_dir)) {
      const std::string lower = text::ascii_lowercase(path);
      if (!kept_paths.contains(lower) && !stale.contains(lower)) {
        retire.push_back(std::move(path));
      }
    }
  }

  std::uint64_t removed = 0;
  for (const std::string& path : retire) {
    state.files.erase(path);
    // The path rules refuse "..", absolute and hidden components, and no folder on the way may be a
    // link, so a path from the state file never names anything outside the install folder.
    if (!distribution::is_valid_path(path) || passes_through_link(install_dir, path)) {
      continue;
    }
    auto deleted = platform::remove_file(install_dir / path);
    if (deleted) {
      ++removed;
      remove_emptied_folders(install_dir, path);
    } else if (deleted.error() != std::errc::no_such_file_or_directory &&
               deleted.error() != std::errc::not_a_directory) {  // a folder on the way now a file: gone too
      log::warn(kLogTarget, "fichier retiré impossible à supprimer",
                {{"path", path}, {"error", deleted.error().message()}});
    }
  }
  return removed;
}

}  // namespace velmora::update
