#include "update/state.h"

#include "velmora/base/log.h"

namespace velmora::update {
namespace {

constexpr std::string_view kLogTarget = "launcher_lib::update::state";
constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

}  // namespace

std::filesystem::path state_path(const std::filesystem::path& install_dir) {
  return install_dir / ".velmora" / "etat.json";
}

State load_state(const std::filesystem::path& install_dir) {
  auto bytes = platform::read_regular_file(state_path(install_dir), kStateFileLimit);
  if (!bytes) {
    return {};
  }
  auto state = json::parse_as<State>(*bytes);
  if (!state || state->format != 1) {
    log::warn(kLogTarget, "état de l'installation illisible : tout sera revérifié");
    return {};
  }
  return std::move(*state);
}

Result<void, std::error_code> save_state(const State& state, const std::filesystem::path& install_dir) {
  const std::filesystem::path target = state_path(install_dir);
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  if (error) {
    return fail(error);
  }
  json::Writer writer(json::Style::Compact);
  writer.begin_object();
  writer.key("format").unsigned_integer(1);
  writer.key("files").value(state.files);
  writer.end_object();

  std::filesystem::path temporary = target;
  temporary.replace_extension("tmp");
  if (auto written = platform::write_whole_file(temporary, writer.text()); !written) {
    return fail(written.error());
  }
  std::filesystem::rename(temporary, target, error);
  std::error_code ignored;
  if (error && std::filesystem::is_directory(std::filesystem::symlink_status(target, ignored))) {
    // A folder under the state file's own name in the launcher's folder would fail every run for
    // ever: it goes (a link to a folder elsewhere is replaced by the rename itself).
    std::filesystem::remove_all(target, ignored);
    error.clear();
    std::filesystem::rename(temporary, target, error);
  }
  if (error) {
    return fail(error);
  }
  return {};
}

void record_installed(State& state, std::string_view path, const distribution::Blob& blob,
                      const platform::FileMetadata& metadata) {
  state.files.insert_or_assign(
      std::string(path), Installed{blob.size, blob.sha256, modified_nanos(metadata.modified).value_or(0)});
}

std::optional<std::uint64_t> modified_nanos(platform::FileTime time) {
  if (time.seconds < 0 || time.nanoseconds < 0 ||
      time.nanoseconds >= static_cast<std::int64_t>(kNanosPerSecond)) {
    return std::nullopt;
  }
  const auto seconds = static_cast<std::uint64_t>(time.seconds);
  const auto nanos = static_cast<std::uint64_t>(time.nanoseconds);
  if (seconds > (UINT64_MAX - nanos) / kNanosPerSecond) {
    return std::nullopt;
  }
  return seconds * kNanosPerSecond + nanos;
}

}  // namespace velmora::update
