/*
 * Starts nginx as a child under a fresh temporary prefix, configured from the template
 * tests/servers/nginx.conf.in. Each attempt takes new free ports and a random token, fills the
 * template's placeholders, and writes the main and shared location configuration and a large 404
 * page. It then starts nginx and probes a readiness endpoint that must answer with the token. A
 * failed attempt is stopped and the next one starts from a new folder. The accessors read the
 * ports and log files of the attempt that succeeded.
 */
#include "nginx_server.h"

#include <unistd.h>

#include <random>

#include "child_process.h"
#include "eventually.h"
#include "local_net.h"
#include "temp_dir.h"
#include "test_pki.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// Retries cover ports that free_port reported free but another process took before nginx bound
// them.
constexpr int kAttempts = 5;

// The search resumes after the inserted value, so a value that contains the key is not expanded
// again.
std::string replace_all(std::string text, std::string_view key, std::string_view value) {
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
    text.replace(at, key.size(), value);
  }
  return text;
}

// The part of `text` between the marker lines "# @<name>_BEGIN@" and "# @<name>_END@".
std::string section(const std::string& text, std::string_view name, bool keep) {
  const std::string begin = "# @" + std::string(name) + "_BEGIN@\n";
  const std::string end = "# @" + std::string(name) + "_END@\n";
  // With either marker missing, keeping gives an empty string and dropping gives the whole text;
  // otherwise keeping returns what lies between the marker lines, and dropping removes both
  // markers and everything between them.
  const auto from = text.find(begin);
  const auto to = text.find(end);
  if (from == std::string::npos || to == std::string::npos) {
    return keep ? std::string() : text;
  }
  if (keep) {
    return text.substr(from + begin.size(), to - from - begin.size());
  }
  return text.substr(0, from) + text.substr(to + end.size());
}

std::string find_nginx() {
  // Checks the two usual install paths, falling back to the bare name.
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
    if (access(candidate, X_OK) == 0) {
      return candidate;
    }
  }
  return "nginx";
}

}  // namespace

// prefix is declared first so it outlives the process on destruction; https and tls12 stay 0
// without TLS.
struct NginxServer::State {
  TempDir prefix;
  ChildProcess process;
  std::uint16_t http = 0;
  std::uint16_t https = 0;
  std::uint16_t tls12 = 0;
  bool tls = false;
};

NginxServer::NginxServer(std::unique_ptr<State> state) : state_(std::move(state)) {}
NginxServer::NginxServer(NginxServer&&) noexcept = default;
NginxServer& NginxServer::operator=(NginxServer&&) noexcept = default;
NginxServer::~NginxServer() = default;

Result<NginxServer, std::string> NginxServer::start(const std::filesystem::path& root,
                                                    const std::optional<TestPki>& certificate) {
  const std::string template_text =
      read_file(std::filesystem::path(VELMORA_SOURCE_DIR) / "tests/servers/nginx.conf.in");
  if (template_text.empty()) {
    return fail(std::string("tests/servers/nginx.conf.in is missing"));
  }
  // A certificate passed by the caller wins, otherwise the build's test PKI is used; with neither,
  // the server runs plain HTTP only.
  const auto pki = certificate ? certificate : test_pki();
  std::string last_error;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto state = std::make_unique<State>();
    state->tls = pki.has_value();
    state->http = free_port();
    state->https = pki ? free_port() : 0;
    state->tls12 = pki ? free_port() : 0;
    // A random number followed by the pid, so an nginx from another test that holds the same port
    // cannot answer the probe with it.
    const std::string token = std::to_string(std::random_device{}()) + std::to_string(getpid());
    const std::string prefix = state->prefix.path().string();

    std::string text = template_text;
    // The LOCATIONS section moves to its own file and out of the main configuration; without a
    // certificate the TLS section is dropped as well.
    const std::string locations = section(text, "LOCATIONS", true);
    text = section(text, "LOCATIONS", false);
    if (!pki) {
      text = section(text, "TLS", false);
    }
    const auto fill = [&](std::string s) {
      s = replace_all(std::move(s), "@PREFIX@", prefix);
      s = replace_all(std::move(s), "@ROOT@", std::filesystem::absolute(root).string());
      s = replace_all(std::move(s), "@HTTP_PORT@", std::to_string(state->http));
      s = replace_all(std::move(s), "@HTTPS_PORT@", std::to_string(state->https));
      s = replace_all(std::move(s), "@TLS12_PORT@", std::to_string(state->tls12));
      s = replace_all(std::move(s), "@TOKEN@", token);
      // The certificate placeholders are filled only when there is a PKI to fill them from.
      if (pki) {
        s = replace_all(std::move(s), "@SERVER_CERT@", pki->server_cert.string());
        s = replace_all(std::move(s), "@SERVER_KEY@", pki->server_key.string());
      }
      return s;
    };
    state->prefix.write("nginx.conf", fill(text));
    state->prefix.write("shared_locations.conf", fill(locations));
    // The 12 characters of the opening tags plus the 15 of the closing text make the page exactly
    // kLarge404Size bytes, with the middle padded with 'x'.
    std::string page = "<html><body>";
    page.resize(kLarge404Size - 15, 'x');
    page += "</body></html>\n";
    state->prefix.write("__nginx/large-404.html", page);
    std::filesystem::create_directories(state->prefix / "tmp");

    // Both output streams go to the same file, which is read back if the start fails.
    auto process = ChildProcess::spawn(
        {find_nginx(), "-p", prefix, "-c", prefix + "/nginx.conf", "-e", prefix + "/error.log"},
        {.stdout_file = state->prefix / "nginx.out", .stderr_file = state->prefix / "nginx.out"});
    // A spawn failure ends start at once, without further attempts.
    if (!process) {
      return fail(std::move(process.error()));
    }
    state->process = std::move(*process);

    // The probe answers only once every listener is bound (nginx binds all before serving any),
    // and only our instance knows the token.
    bool ready = false;
    // The wait stops early once nginx has exited, so a bad configuration does not cost the full 20
    // seconds; only ready says whether the server answered.
    eventually(
        [&] {
          const auto probe = raw_http(state->http, "GET", "/__nginx/ready", {}, 2s);
          ready = probe && probe->status == 200 && probe->body == token;
          return ready || !state->process.running();
        },
        20s);
    if (ready) {
      return NginxServer(std::move(state));
    }
    // Only the last attempt's logs are reported; stop kills and reaps this attempt before the next
    // one takes new ports.
    last_error = read_file(state->prefix / "error.log") + read_file(state->prefix / "nginx.out");
    state->process.stop();
  }
  return fail("nginx did not start: " + last_error);
}

bool NginxServer::has_tls() const {
  return state_->tls;
}
std::uint16_t NginxServer::http_port() const {
  return state_->http;
}
std::uint16_t NginxServer::https_port() const {
  return state_->https;
}
std::uint16_t NginxServer::tls12_port() const {
  return state_->tls12;
}

std::string NginxServer::http_url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(state_->http) + std::string(path);
}
std::string NginxServer::https_url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(state_->https) + std::string(path);
}
std::string NginxServer::tls12_url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(state_->tls12) + std::string(path);
}

std::string NginxServer::access_log() const {
  return read_file(state_->prefix / "access.log");
}
std::string NginxServer::error_log() const {
  return read_file(state_->prefix / "error.log");
}

}  // namespace velmora::testing
