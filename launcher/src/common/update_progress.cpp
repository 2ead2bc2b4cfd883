/*
 * Renders an UpdateProgress snapshot as JSON. phase_name gives the lowercase phase word,
 * write_launcher_notice the nested notice object, and serialize_progress always writes all ten
 * keys in one fixed order into the caller's writer. progress_json wraps serialize_progress with a
 * fresh writer and returns the text.
 */
#include "common/update_progress.h"

namespace velmora::common {

std::string_view phase_name(UpdatePhase phase) {
  switch (phase) {
    case UpdatePhase::Checking:
      return "checking";
    case UpdatePhase::Launcher:
      return "launcher";
    case UpdatePhase::Scanning:
      return "scanning";
    case UpdatePhase::Downloading:
      return "downloading";
    case UpdatePhase::Installing:
      return "installing";
    case UpdatePhase::Ready:
      return "ready";
    case UpdatePhase::Failed:
      return "failed";
  }
  // Reached only for a value outside the enum, which then reads as "failed".
  return "failed";
}

void write_launcher_notice(const LauncherNotice& notice, json::Writer& writer) {
  writer.begin_object()
      .key("latest")
      .string(notice.latest)
      .key("download")
      .string(notice.download)
      .key("required")
      .boolean(notice.required)
      .end_object();
}

void serialize_progress(const UpdateProgress& p, json::Writer& writer) {
  // The same rule serves version and message: a present string is written as is, and an absent one
  // becomes null.
  const auto optional_text = [&writer](const std::optional<std::string>& text) {
    if (text) {
      writer.string(*text);
    } else {
      writer.null();
    }
  };
  // Keys keep the same order on every call. For example, Downloading with done 50, total 200 and
  // no eta gives {"phase":"downloading","done":50,"total":200,…,"etaSecs":null,…}.
  writer.begin_object();
  writer.key("phase").string(phase_name(p.phase));
  writer.key("done").unsigned_integer(p.done);
  writer.key("total").unsigned_integer(p.total);
  writer.key("filesDone").unsigned_integer(p.files_done);
  writer.key("filesTotal").unsigned_integer(p.files_total);
  writer.key("speed").unsigned_integer(p.speed);
  writer.key("etaSecs");
  if (p.eta_secs) {
    writer.unsigned_integer(*p.eta_secs);
  } else {
    writer.null();
  }
  writer.key("version");
  optional_text(p.version);
  writer.key("message");
  optional_text(p.message);
  writer.key("launcher");
  if (p.launcher) {
    write_launcher_notice(*p.launcher, writer);
  } else {
    writer.null();
  }
  writer.end_object();
}

std::string progress_json(const UpdateProgress& progress) {
  json::Writer writer;
  serialize_progress(progress, writer);
  return writer.take();
}

}  // namespace velmora::common
