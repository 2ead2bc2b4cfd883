// The fixture site (tools/fixture/server.py) as a test's server: started on a free port, with an
// optional root folder and configuration, stopped and reaped when the object goes away. The
// configuration format, the faults and the route modules are documented at the top of server.py.
//
//   auto site = FixtureServer::start({.root = dir.path()});
//   ASSERT_TRUE(site) << site.error();
//   ASSERT_TRUE(site->set_faults(R"({"/x": {"status": 503, "times": 2}})"));
//   ... site->url("/x") ...
//   auto log = site->requests();  // what the launcher sent, in order
//
// Move-only; start and stop it from the test's main thread (see ChildProcess). The control calls
// may come from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/base/result.h"

namespace velmora::testing {

struct LoggedRequest {
  std::string method;
  std::string path;                            // the target as sent, query included
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;

  // The header's value; `name` in any case.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

struct FixtureOptions {
  std::filesystem::path root;  // empty: no static files
  std::string config_json;     // empty: {}
};

class FixtureServer {
 public:
  [[nodiscard]] static Result<FixtureServer, std::string> start(const FixtureOptions& options = {});
  FixtureServer(FixtureServer&&) noexcept;
  FixtureServer& operator=(FixtureServer&&) noexcept;
  ~FixtureServer();

  [[nodiscard]] std::uint16_t port() const;
  // "http://127.0.0.1:<port>" followed by `path`.
  [[nodiscard]] std::string url(std::string_view path = "") const;

  // Replaces the whole configuration (a JSON object).
  [[nodiscard]] Result<void, std::string> configure(std::string_view config_json) const;
  // Merges {path: fault or null} into the configuration's faults.
  [[nodiscard]] Result<void, std::string> set_faults(std::string_view faults_json) const;
  // Lets the requests held by a "hold" fault, and every later one, go on.
  [[nodiscard]] Result<void, std::string> release_held() const;
  // Empties the request log, the fault counters and the routes' state; "hold" holds again.
  [[nodiscard]] Result<void, std::string> reset() const;
  // Every request received since the start or the last reset, in arrival order.
  [[nodiscard]] Result<std::vector<LoggedRequest>, std::string> requests() const;

 private:
  struct State;
  explicit FixtureServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace velmora::testing
