/*
 * Runs the HTTP/2 test script as a child that serves a folder over TLS with the test server
 * certificate. start refuses to run without the test PKI and builds the command line from the root
 * and the options. It then lets spawn_listening wait for the port the script reports, after which
 * folder, process and port live together in State. requests() reads the script's log file from
 * that folder.
 */
#include "h2_server.h"

#include <sstream>

#include "child_process.h"
#include "temp_dir.h"
#include "test_pki.h"

namespace velmora::testing {

using namespace std::chrono_literals;

// Declared before the process, the folder outlives it: on destruction the process is stopped and
// reaped first.
struct H2Server::State {
  TempDir dir;
  ChildProcess process;
  std::uint16_t port = 0;
};

H2Server::H2Server(std::unique_ptr<State> state) : state_(std::move(state)) {}
H2Server::H2Server(H2Server&&) noexcept = default;
H2Server& H2Server::operator=(H2Server&&) noexcept = default;
H2Server::~H2Server() = default;

Result<H2Server, std::string> H2Server::start(const std::filesystem::path& root, const H2Options& options) {
  const auto pki = test_pki();
  if (!pki) {
    return fail(std::string("built without the test PKI"));
  }
  auto state = std::make_unique<State>();
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   std::string(VELMORA_SOURCE_DIR) + "/tests/servers/h2_server.py",
                                   "--root",
                                   std::filesystem::absolute(root).string(),
                                   "--cert",
                                   pki->server_cert.string(),
                                   "--key",
                                   pki->server_key.string(),
                                   "--log",
                                   (state->dir / "requests.log").string()};
  // Each stall becomes "--stall <path>=<after>", so {"/a", 1024} gives "--stall /a=1024"; a hold
  // of zero or less adds no option.
  for (const H2Stall& stall : options.stalls) {
    argv.insert(argv.end(), {"--stall", stall.path + "=" + std::to_string(stall.after)});
  }
  if (options.hold > 0) {
    argv.insert(argv.end(), {"--hold", std::to_string(options.hold)});
  }
  auto child = spawn_listening(argv, state->dir / "stderr.txt", "h2_server.py");
  if (!child) {
    return fail(std::move(child.error()));
  }
  state->process = std::move(child->process);
  state->port = child->port;
  return H2Server(std::move(state));
}

std::string H2Server::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(state_->port) + std::string(path);
}

// Reads the whole log at each call, so it sees every line written so far, one element per line
// without its line feed.
std::vector<std::string> H2Server::requests() const {
  std::vector<std::string> lines;
  std::istringstream log(read_file(state_->dir / "requests.log"));
  for (std::string line; std::getline(log, line);) {
    lines.push_back(line);
  }
  return lines;
}

}  // namespace velmora::testing
