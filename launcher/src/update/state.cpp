#include "update/state.h"

#include <span>

#include "platform/file_replace.h"
#include "velmora/base/log.h"

namespace velmora::update {
namespace {

constexpr std::string_view kLogTarget = "launcher_lib::update::state";
constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
// The text gathered before it goes to the file: a 200,000-file state is about 28 MB, and it is
// never held whole.
constexpr std::size_t kWriteChunk = 256 * 1024;

// Writes the compact document into `file` in pieces of about kWriteChunk bytes; the bytes are
// those the writer would give for the whole document at once.
Result<void, std::error_code> write_state(const State& state, const platform::File& file) {
  json::Writer writer(json::Style::Compact);
  std::uint64_t offset = 0;
  const auto hand_on = [&]() -> Result<void, std::error_code> {
    const std::string& text = writer.text();
    if (auto written = file.write_all_at(std::as_bytes(std::span(text.data(), text.size())), offset);
        !written) {
      return written;
    }
    offset += text.size();
    writer.clear_text();
    return {};
  };
  writer.begin_object();
  writer.key("format").unsigned_integer(1);
  writer.key("files").begin_object();
  for (const auto& [path, installed] : state.files) {
    writer.key(path).value(installed);
    if (writer.text().size() >= kWriteChunk) {
      if (auto written = hand_on(); !written) {
        return written;
      }
    }
  }
  writer.end_object();
  writer.end_object();
  return hand_on();
}

}  // namespace

std::filesystem::path state_path(const std::filesystem::path& install_dir) {
  return install_dir / ".velmora" / "etat.json";
}

State load_state(const std::filesystem::path& install_dir) {
  auto bytes = platform::read_regular_file(state_path(install_dir), kStateFileLimit);
  if (!bytes) {
    return {};
  }
  auto state = json::parse_as_streaming<State>(*bytes);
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
  std::filesystem::path temporary = target;
  temporary.replace_extension("tmp");
  // A folder under the state file's own name in the launcher's folder would fail every run for
  // ever: it goes.
  return platform::replace_file(
      target, temporary, [&state](const platform::File& file) { return write_state(state, file); },
      platform::FolderInTheWay::Removed);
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
