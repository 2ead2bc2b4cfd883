/*
 * Runs the fixture site script as a child and talks to it over plain HTTP on 127.0.0.1. start
 * builds the command line in a fresh temporary folder and lets spawn_listening learn the port the
 * script reports. It then keeps folder, process and port together in State behind a pointer. Each
 * control call sends one request to a /__fixture/ endpoint through raw_http and turns any status
 * but 200 into a failure, and requests() turns the JSON log the script returns into LoggedRequest
 * values.
 */
#include "fixture_server.h"

#include <unistd.h>

#include <cstdlib>

#include "child_process.h"
#include "local_net.h"
#include "temp_dir.h"
#include "velmora/base/text.h"
#include "velmora/json/json.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// Debian's interpreter first: the fixture needs nothing beyond its standard library.
std::string find_python() {
  if (access("/usr/bin/python3", X_OK) == 0) {
    return "/usr/bin/python3";
  }
  // Walks PATH entry by entry: "/opt/py/bin:/usr/local/bin" tries "/opt/py/bin/python3", then
  // "/usr/local/bin/python3"; an empty entry gives "/python3".
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (!rest.empty()) {
      // With no colon left, find gives npos and the min makes the last entry run to the end of the
      // string.
      const auto end = std::min(rest.find(':'), rest.size());
      const std::string candidate = std::string(rest.substr(0, end)) + "/python3";
      if (access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
      // The min lets the removal after the last entry empty the rest instead of running past it,
      // which ends the loop.
      rest.remove_prefix(std::min(rest.size(), end + 1));
    }
  }
  return "/usr/bin/python3";
}

// A transport failure passes its message through unchanged; a reply with any status but 200 fails
// with that status and the body, so the caller sees what the fixture objected to.
Result<void, std::string> expect_ok(const Result<RawReply, std::string>& reply) {
  if (!reply) {
    return fail(reply.error());
  }
  if (reply->status != 200) {
    return fail("fixture answered " + std::to_string(reply->status) + ": " + reply->body);
  }
  return {};
}

}  // namespace

// A linear scan comparing ASCII case-insensitively, so "Content-Type" finds "content-type"; the
// first match in the map's order wins and no match gives nullopt.
std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (text::equals_ignoring_ascii_case(key, name)) {
      return value;
    }
  }
  return std::nullopt;
}

// Members are destroyed in reverse order, so the process is stopped and reaped before the
// temporary folder holding its log and error file goes away.
struct FixtureServer::State {
  TempDir dir;
  ChildProcess process;
  std::uint16_t port = 0;
};

FixtureServer::FixtureServer(std::unique_ptr<State> state) : state_(std::move(state)) {}
FixtureServer::FixtureServer(FixtureServer&&) noexcept = default;
FixtureServer& FixtureServer::operator=(FixtureServer&&) noexcept = default;
FixtureServer::~FixtureServer() = default;

Result<FixtureServer, std::string> FixtureServer::start(const FixtureOptions& options) {
  auto state = std::make_unique<State>();
  // Port 0 leaves the choice of port to the script, which reports it as "PORT <n>" for
  // spawn_listening; the request log is kept in the temporary folder.
  std::vector<std::string> argv = {
      find_python(), std::string(VELMORA_SOURCE_DIR) + "/tools/fixture/server.py",
      "--port",      "0",
      "--log",       (state->dir / "requests.log").string()};
  // Made absolute so the path does not depend on any working directory.
  if (!options.root.empty()) {
    argv.insert(argv.end(), {"--root", std::filesystem::absolute(options.root).string()});
  }
  if (!options.config_json.empty()) {
    // The configuration reaches the script as a file written into the temporary folder, not as
    // text on the command line.
    argv.insert(argv.end(), {"--config", state->dir.write("config.json", options.config_json).string()});
  }
  auto child = spawn_listening(argv, state->dir / "stderr.txt", "fixture");
  if (!child) {
    return fail(std::move(child.error()));
  }
  state->process = std::move(child->process);
  state->port = child->port;
  return FixtureServer(std::move(state));
}

// Like the other accessors, this needs an object that still owns its State; a FixtureServer that
// has been moved from holds none.
std::uint16_t FixtureServer::port() const {
  return state_->port;
}

std::string FixtureServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + std::string(path);
}

Result<void, std::string> FixtureServer::configure(std::string_view config_json) const {
  return expect_ok(raw_http(state_->port, "POST", "/__fixture/config", config_json));
}

Result<void, std::string> FixtureServer::set_faults(std::string_view faults_json) const {
  return expect_ok(raw_http(state_->port, "POST", "/__fixture/faults", faults_json));
}

Result<void, std::string> FixtureServer::release_held() const {
  return expect_ok(raw_http(state_->port, "POST", "/__fixture/release"));
}

Result<void, std::string> FixtureServer::reset() const {
  return expect_ok(raw_http(state_->port, "POST", "/__fixture/reset"));
}

Result<std::vector<LoggedRequest>, std::string> FixtureServer::requests() const {
  auto reply = raw_http(state_->port, "GET", "/__fixture/requests");
  if (auto ok = expect_ok(reply); !ok) {
    return fail(ok.error());
  }
  // Only an array is accepted; an error quotes at most the first 200 characters of the body.
  auto document = json::parse(reply->body);
  if (!document || document->type() != json::Value::Type::Array) {
    return fail("request log is not a JSON array: " + reply->body.substr(0, 200));
  }
  std::vector<LoggedRequest> log;
  for (const json::Value& entry : document->array()) {
    // A single entry that is not an object fails the whole call instead of being skipped.
    if (entry.type() != json::Value::Type::Object) {
      return fail(std::string("request log entry is not an object"));
    }
    LoggedRequest request;
    // Keys other than method, path, body and headers are ignored, as are values of the wrong type,
    // leaving that field empty; a header whose value is not a string is dropped.
    for (const json::Member& member : entry.object()) {
      const json::Value& value = member.value;
      if (member.key == "headers" && value.type() == json::Value::Type::Object) {
        for (const json::Member& header : value.object()) {
          if (header.value.type() == json::Value::Type::String) {
            request.headers[header.key] = header.value.string();
          }
        }
      } else if (value.type() == json::Value::Type::String) {
        if (member.key == "method") {
          request.method = value.string();
        } else if (member.key == "path") {
          request.path = value.string();
        } else if (member.key == "body") {
          request.body = value.string();
        }
      }
    }
    log.push_back(std::move(request));
  }
  return log;
}

}  // namespace velmora::testing
