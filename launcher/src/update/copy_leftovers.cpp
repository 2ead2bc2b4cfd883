/*
 * Deletes leftover copy temporaries in two places. remove_in_download_folder lists the download
 * folder once for copies named after a fingerprint. remove_copy_leftovers groups the release's
 * paths by folder with placed, sorts them, and calls remove_beside once per folder. remove_beside
 * lists that folder and deletes each old-form copy whose target is among the folder's listed
 * names. Listing and removal errors are ignored throughout.
 */
#include "update/copy_leftovers.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_listing.h"
#include "velmora/distribution/blob.h"

namespace velmora::update {
namespace {

constexpr std::string_view kCopySuffix = ".copie";

// A listed file by its folder ("" for the top of the install folder) and its name.
struct Placed {
  std::string_view folder;
  std::string_view name;
  friend auto operator<=>(const Placed&, const Placed&) = default;
};

// Example: "data/maps/a.bin" gives folder "data/maps" and name "a.bin", and "a.bin" gives an empty
// folder. Both parts view `path`, so the ReleaseFile list must outlive them.
Placed placed(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return {{}, path};
  }
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// The target's name of an old-form temporary, .<name>.copie; empty for any other name.
std::string_view old_form_target(std::string_view name) {
  // At least one character must stand between the dot and the suffix. ".x.copie" (8 bytes) gives
  // "x", while ".copie" and "..copie" give empty.
  if (name.size() <= 1 + kCopySuffix.size() || !name.starts_with('.') || !name.ends_with(kCopySuffix)) {
    return {};
  }
  return name.substr(1, name.size() - 1 - kCopySuffix.size());
}

void remove_in_download_folder(const std::filesystem::path& download_dir) {
  const auto entries = platform::list_folder(download_dir);
  if (!entries) {
    return;
  }
  for (const platform::ListedEntry& entry : *entries) {
    const std::string_view name = entry.name;
    // Only names whose part before ".copie" passes is_fingerprint are removed, so other files
    // ending in ".copie" stay.
    if (entry.kind == platform::EntryKind::File && name.ends_with(kCopySuffix) &&
        distribution::is_fingerprint(name.substr(0, name.size() - kCopySuffix.size()))) {
      static_cast<void>(platform::remove_file(download_dir / entry.name));
    }
  }
}

// `group` holds the listed names of one folder, sorted.
void remove_beside(const std::filesystem::path& folder, std::span<const Placed> group) {
  const auto entries = platform::list_folder(folder);
  if (!entries) {
    return;
  }
  for (const platform::ListedEntry& entry : *entries) {
    const std::string_view target = old_form_target(entry.name);
    if (entry.kind != platform::EntryKind::File || target.empty()) {
      continue;
    }
    // The group is sorted and shares one folder, and each group comes from a non-empty run, so
    // front() is valid. The binary search on (folder, target) tells whether the target is a listed
    // name here.
    const bool listed = std::binary_search(group.begin(), group.end(), Placed{group.front().folder, target});
    if (listed) {
      static_cast<void>(platform::remove_file(folder / entry.name));
    }
  }
}

}  // namespace

std::filesystem::path copy_temporary(const std::filesystem::path& download_dir, std::string_view sha256) {
  return download_dir / (std::string(sha256) + std::string(kCopySuffix));
}

void remove_copy_leftovers(const std::filesystem::path& install_dir,
                           const std::filesystem::path& download_dir,
                           std::span<const distribution::ReleaseFile> files) {
  remove_in_download_folder(download_dir);

  // Grouped by folder, so that each folder is listed once whatever the order of the list.
  std::vector<Placed> listed;
  listed.reserve(files.size());
  for (const distribution::ReleaseFile& file : files) {
    listed.push_back(placed(file.path));
  }
  // Sorting by folder and then by name puts each folder's names together and in order, as the
  // binary search in remove_beside needs.
  std::sort(listed.begin(), listed.end());
  for (auto first = listed.begin(); first != listed.end();) {
    const auto last =
        std::find_if(first, listed.end(), [&](const Placed& other) { return other.folder != first->folder; });
    remove_beside(install_dir / first->folder, std::span<const Placed>(first, last));
    first = last;
  }
}

}  // namespace velmora::update
