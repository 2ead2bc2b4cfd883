// The HTTP client against real servers on 127.0.0.1: nginx (HTTP/1.1, TLS 1.3 + HTTP/2, TLS 1.2
// only) and the fixture site.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <string>

#include "child_process.h"
#include "eventually.h"
#include "fixture_server.h"
#include "local_net.h"
#include "net/http.h"
#include "net_test_data.h"
#include "nginx_server.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "test_client.h"

namespace velmora::testing {
namespace {

using namespace net;

using namespace std::chrono_literals;

// The body cap for most reads here, and it is inclusive: exact.bin is 65536 bytes and passes,
// over.bin is 65537 and fails as an unreadable reply.
constexpr std::size_t kDocumentLimit = 65536;

// Only the URL is set; every other field keeps Request's defaults, so the POST tests set the
// method themselves.
Request get(std::string url) {
  Request request;
  request.url = std::move(url);
  return request;
}

// One nginx serving a few files, shared by the tests of this file.
class NginxTest : public ::testing::Test {
 protected:
  // Runs once per suite before its tests: the three files are written first, then nginx starts
  // over them. FAIL() here only leaves this function, so SetUp's check on running() is what stops
  // each test.
  static void SetUpTestSuite() {
    auto started = server_.start([](const TempDir& root) {
      root.write("doc.json", R"({"nouvelles":[]})");
      root.write("exact.bin", test_bytes(kDocumentLimit, 1));
      root.write("over.bin", test_bytes(kDocumentLimit + 1, 2));
    });
    if (!started) {
      FAIL() << started.error();
    }
  }
  // stop() drops nginx before its folder, so the server never runs over a deleted root.
  static void TearDownTestSuite() { server_.stop(); }
  // running() is asserted before the TLS check, so a server that failed to start fails every test
  // instead of skipping it.
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    if (!nginx().has_tls()) {
      GTEST_SKIP() << "built without the test PKI (VELMORA_TEST_ROOTS)";
    }
  }

  static const NginxServer& nginx() { return server_.nginx(); }
  // gtest builds a new fixture object for each test, so every test gets a fresh client while the
  // server stays shared.
  HttpClient client_ = make_test_client();

 private:
  // One static server for the fixture; a derived suite such as NginxRefusals inherits the same
  // suite set-up and tear-down and runs them around its own tests.
  static inline SuiteServer server_;
};

// The lookups use both lower-case and mixed-case header names, so header() matches names without
// regard to case.
TEST_F(NginxTest, Tls13SpeaksHttp2) {
  auto response = send_request(client_, get(nginx().https_url("/doc.json")));
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(response->header("x-served-protocol"), "HTTP/2.0");
  EXPECT_EQ(response->header("X-Served-Tls"), "TLSv1.3");
  // The server follows the client's order: ours puts AES-256-GCM first.
  EXPECT_EQ(response->header("X-Served-Cipher"), "TLS_AES_256_GCM_SHA384");
  // read_body takes the response by move and fails if the body passes the limit.
  auto body = read_body(std::move(*response), kDocumentLimit);
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_EQ(body->view(), R"({"nouvelles":[]})");
}

TEST_F(NginxTest, PlainHttpSpeaksHttp11) {
  auto response = send_request(client_, get(nginx().http_url("/doc.json")));
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(response->header("X-Served-Protocol"), "HTTP/1.1");
  // http_get sends and reads in one call, here over a second request.
  auto body = http_get(client_, nginx().http_url("/doc.json"), kDocumentLimit);
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_EQ(body->view(), R"({"nouvelles":[]})");
}

// nginx's TLS 1.2-only address: the client refuses the connection, and that shows up as
// unreachable, not as a refusal by the site.
TEST_F(NginxTest, Tls12OnlyServerIsUnreachable) {
  auto body = http_get(client_, nginx().tls12_url("/doc.json"), kDocumentLimit);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), common::CommandError::unreachable());
  // The failure leaves the client usable.
  EXPECT_TRUE(http_get(client_, nginx().https_url("/doc.json"), kDocumentLimit));
}

// send_request returns the 206 as it is; only http_get judges the status, and the refusal table
// treats 206 as refused.
TEST_F(NginxTest, RangeRequestGetsPartialContent) {
  Request request = get(nginx().https_url("/exact.bin"));
  request.headers.push_back({"Range", SecretText("bytes=100-199")});
  auto response = send_request(client_, std::move(request));
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->status(), 206);
  EXPECT_EQ(response->header("Content-Range"), "bytes 100-199/65536");
  auto body = read_body(std::move(*response), kDocumentLimit);
  ASSERT_TRUE(body);
  // Bytes 100 to 199 inclusive are 100 bytes starting at offset 100.
  EXPECT_EQ(body->view(), test_bytes(kDocumentLimit, 1).substr(100, 100));
}

// A path on nginx and the exact message http_get must give for it.
struct Refusal {
  const char* path;
  const char* message;
};

// Each parameter is a refusal plus a flag: true uses the https address, false plain http.
class NginxRefusals : public NginxTest, public ::testing::WithParamInterface<std::tuple<Refusal, bool>> {};

// Every status other than 200 is refused, success codes like 204 and 206 and redirects included,
// with the code and reason phrase in the message.
TEST_P(NginxRefusals, OnlyTwoHundredIsSuccess) {
  const auto& [refusal, tls] = GetParam();
  const std::string url = tls ? nginx().https_url(refusal.path) : nginx().http_url(refusal.path);
  auto body = http_get(client_, url, kDocumentLimit);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), common::CommandError::refused(refusal.message));
  EXPECT_EQ(body.error().message(), refusal.message);
}

// Seven refusals times two transports make fourteen tests.
INSTANTIATE_TEST_SUITE_P(
    Table, NginxRefusals,
    ::testing::Combine(
        ::testing::Values(Refusal{"/status/204", "Le site a refusé la demande (204 No Content)."},
                          Refusal{"/status/206", "Le site a refusé la demande (206 Partial Content)."},
                          Refusal{"/status/301", "Le site a refusé la demande (301 Moved Permanently)."},
                          Refusal{"/status/302", "Le site a refusé la demande (302 Found)."},
                          Refusal{"/status/404", "Le site a refusé la demande (404 Not Found)."},
                          Refusal{"/missing.json", "Le site a refusé la demande (404 Not Found)."},
                          Refusal{"/status/503", "Le site a refusé la demande (503 Service Unavailable)."}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Refusal, bool>>& p) {
      // For example "/status/404" with true becomes "status/404_Http2", then the loop turns it
      // into "status_404_Http2"; "/missing.json" with false gives "missing_json_Http11". gtest
      // accepts only letters, digits and underscores in names.
      std::string name =
          std::string(std::get<0>(p.param).path).substr(1) + (std::get<1>(p.param) ? "_Http2" : "_Http11");
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
          c = '_';
        }
      }
      return name;
    });

// Redirects are not followed: the 301 and its Location come back to the caller.
TEST_F(NginxTest, RedirectComesBackUnchanged) {
  auto response = send_request(client_, get(nginx().https_url("/status/301")));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status(), 301);
  EXPECT_EQ(response->header("Location"), nginx().https_url("/moved"));
}

// A 404 whose body is over the limit fails as unreadable, not refused, so the body is read against
// the limit before the status is judged.
TEST_F(NginxTest, OversizedErrorBodyIsUnreadableRatherThanRefused) {
  for (const std::string& url :
       {nginx().https_url("/status/404-large"), nginx().http_url("/status/404-large")}) {
    auto body = http_get(client_, url, kDocumentLimit);
    ASSERT_FALSE(body) << url;
    EXPECT_EQ(body.error(), common::CommandError::unreadable_reply()) << url;
  }
}

TEST_F(NginxTest, BodyOfExactlyTheLimitPassesOneMoreByteDoesNot) {
  // Every check runs over both HTTP/2 with TLS and plain HTTP/1.1.
  for (const bool tls : {true, false}) {
    const auto url = [&](const char* path) { return tls ? nginx().https_url(path) : nginx().http_url(path); };
    auto exact = http_get(client_, url("/exact.bin"), kDocumentLimit);
    ASSERT_TRUE(exact) << exact.error().message();
    EXPECT_EQ(exact->view(), test_bytes(kDocumentLimit, 1));
    auto over = http_get(client_, url("/over.bin"), kDocumentLimit);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), common::CommandError::unreadable_reply());
    // The same limits around a small one.
    auto small = read_body(*send_request(client_, get(url("/exact.bin"))), kDocumentLimit - 1);
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error(), common::CommandError::unreadable_reply());
  }
}

TEST_F(NginxTest, ProxyVariablesAreIgnored) {
  const SilentListener dead_proxy;  // a proxy that would never answer
  const std::string proxy = dead_proxy.url("");
  ScopedEnv env[] = {{"http_proxy", proxy},      {"https_proxy", proxy},    {"HTTP_PROXY", proxy},
                     {"HTTPS_PROXY", proxy},     {"ALL_PROXY", proxy},      {"all_proxy", proxy},
                     {"no_proxy", std::nullopt}, {"NO_PROXY", std::nullopt}};
  // Created after the variables are set, so a client that read them when it was built would see
  // the dead proxy.
  const HttpClient client = make_test_client();
  // The client's own limits: a fresh client's first TLS connection is slow on a loaded machine,
  // and whether the proxy was used is seen at the proxy, not guessed from a short time limit.
  for (const std::string& url : {nginx().https_url("/doc.json"), nginx().http_url("/doc.json")}) {
    auto body = http_get(client, url, kDocumentLimit);
    ASSERT_TRUE(body) << url << ": " << body.error().message();
    EXPECT_FALSE(dead_proxy.contacted()) << url << " went through the proxy";
  }
}

// The client is destroyed before the body is read; the response still yields all 65536 bytes.
TEST_F(NginxTest, ResponseOutlivesTheClient) {
  std::optional<Response> response;
  {
    const HttpClient client = make_test_client();
    auto sent = send_request(client, get(nginx().https_url("/exact.bin")));
    ASSERT_TRUE(sent);
    response = std::move(*sent);
  }
  auto body = read_body(std::move(*response), kDocumentLimit);
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_EQ(body->size(), kDocumentLimit);
}

// A child process must never inherit a connection of the launcher.
TEST_F(NginxTest, EverySocketIsCloseOnExec) {
  // Both responses are kept alive, so their connections are open while the descriptors are
  // scanned.
  auto plain = send_request(client_, get(nginx().http_url("/exact.bin")));
  auto tls = send_request(client_, get(nginx().https_url("/exact.bin")));
  ASSERT_TRUE(plain && tls);
  int sockets = 0;
  // Every open descriptor of the process is listed, including the directory iterator's own; fstat
  // fails on any closed since listing, and those are skipped like non-sockets.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) {
      continue;
    }
    ++sockets;
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd << " is inherited by children";
  }
  // Plain and TLS connections give at least two sockets; other sockets may exist and are checked
  // too.
  EXPECT_GE(sockets, 2);  // at least the two connections
}

// A server whose certificate no compiled-in root signed.
TEST(Tls, UntrustedCertificateIsUnreachable) {
  if (!test_pki()) {
    GTEST_SKIP() << "built without the test PKI";
  }
  const TempDir dir;
  auto openssl = ChildProcess::spawn(
      {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
       "-keyout", (dir / "key.pem").string(), "-out", (dir / "cert.pem").string(), "-days", "2", "-subj",
       "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"},
      {.stdout_file = dir / "openssl.log", .stderr_file = dir / "openssl.log"});
  ASSERT_TRUE(openssl) << openssl.error();
  // The process is waited on, then cert.pem's existence is the sign of success; the log is shown
  // otherwise.
  ASSERT_TRUE(eventually([&] { return !openssl->running(); }, 60s)) << "openssl never ended";
  ASSERT_TRUE(std::filesystem::exists(dir / "cert.pem")) << read_file(dir / "openssl.log");
  auto nginx = NginxServer::start(dir.path(), TestPki{{}, dir / "cert.pem", dir / "key.pem"});
  ASSERT_TRUE(nginx) << nginx.error();
  const HttpClient client = make_test_client();
  // key.pem is served as an ordinary file; the request fails before any body is read.
  auto body = http_get(client, nginx->https_url("/key.pem"), kDocumentLimit);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), common::CommandError::unreachable());
  // Trusting it explicitly makes the same server reachable: the refusal was the certificate's.
  const HttpClient trusting = make_test_client({.extra_roots_pem = read_file(dir / "cert.pem")});
  EXPECT_TRUE(http_get(trusting, nginx->https_url("/key.pem"), kDocumentLimit));
}

// ---- the fixture site: what was sent, faults

class FixtureTest : public ::testing::Test {
 protected:
  // Each test gets its own folder and fixture site, so request logs and faults start empty.
  void SetUp() override {
    root_.write("doc.txt", "bonjour");
    root_.write("big.bin", test_bytes(200'000, 3));
    auto started = FixtureServer::start({.root = root_.path(), .config_json = {}});
    ASSERT_TRUE(started) << started.error();
    site_.emplace(std::move(*started));
  }
  // On a failed query a failure is recorded and an empty list returned, so the callers' size
  // checks fail instead of reading nothing.
  std::vector<LoggedRequest> log() {
    auto requests = site_->requests();
    EXPECT_TRUE(requests) << requests.error();
    return requests ? *requests : std::vector<LoggedRequest>{};
  }
  // Sends the per-path fault configuration as JSON; ASSERT here stops only this helper.
  void fault(std::string_view json) {
    auto set = site_->set_faults(json);
    ASSERT_TRUE(set) << set.error();
  }

  TempDir root_;
  std::optional<FixtureServer> site_;
  HttpClient client_ = make_test_client();
};

// The caller's user-agent, in any case, is replaced by the client's own on both requests, while
// other caller headers such as Accept pass unchanged.
TEST_F(FixtureTest, CallersUserAgentIsReplaced) {
  Request request = get(site_->url("/doc.txt"));
  request.headers.push_back({"user-agent", SecretText("Other/1.0")});
  request.headers.push_back({"Accept", SecretText("application/json")});
  auto response = send_request(client_, std::move(request));
  ASSERT_TRUE(response) << response.error().message();
  ASSERT_TRUE(http_get(client_, site_->url("/doc.txt"), kDocumentLimit));
  const auto requests = log();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& sent : requests) {
    EXPECT_EQ(sent.header("User-Agent"), "VelmoraLanceur/0.2.2");
  }
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
}

// The site has no such path, so 404 comes back; send_request still succeeds because it does not
// judge the status.
TEST_F(FixtureTest, PostSendsExactlyTheCallersHeadersAndBody) {
  Request request;
  request.method = Method::Post;
  request.url = site_->url("/net-test/post");
  request.headers.push_back({"Content-Type", SecretText("application/json")});
  request.headers.push_back({"Authorization", SecretText("Bearer jeton-secret")});
  request.body = SecretText(R"({"username":"ana","password":"mot de passe"})");
  auto response = send_request(client_, std::move(request));
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->status(), 404);
  const auto requests = log();
  ASSERT_EQ(requests.size(), 1u);
  const auto& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/net-test/post");
  EXPECT_EQ(sent.body, R"({"username":"ana","password":"mot de passe"})");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.header("Authorization"), "Bearer jeton-secret");
  // The site must see no header the caller did not set.
  EXPECT_FALSE(sent.header("Expect"));
  EXPECT_FALSE(sent.header("Accept-Encoding"));
  EXPECT_FALSE(sent.header("Cookie"));
}

// A POST without body or type goes out with Content-Length 0 and no Content-Type.
TEST_F(FixtureTest, PostWithoutBodyOrTypeSendsNeitherCurlDefault) {
  Request request;
  request.method = Method::Post;
  request.url = site_->url("/net-test/empty-post");
  ASSERT_TRUE(send_request(client_, std::move(request)));
  const auto requests = log();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("Content-Length"), "0");
  EXPECT_FALSE(requests[0].header("Content-Type"));
}

// The first reply sets a cookie; the second request must not send it back.
TEST_F(FixtureTest, NoCookiesAreKept) {
  fault(R"({"/doc.txt": {"headers": {"Set-Cookie": "session=abc; Path=/"}}})");
  ASSERT_TRUE(http_get(client_, site_->url("/doc.txt"), kDocumentLimit));
  ASSERT_TRUE(http_get(client_, site_->url("/doc.txt"), kDocumentLimit));
  const auto requests = log();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[1].header("Cookie"));
}

// The reply claims gzip but its body is plain; the bytes come back exactly as sent.
TEST_F(FixtureTest, CompressedBodyIsNotDecoded) {
  fault(R"({"/doc.txt": {"headers": {"Content-Encoding": "gzip"}}})");
  auto body = http_get(client_, site_->url("/doc.txt"), kDocumentLimit);
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_EQ(body->view(), "bonjour");
}

TEST_F(FixtureTest, UnformableRequestsSendNothing) {
  // The explicit length 4 keeps the NUL inside "/a\0b", which a plain literal would end at.
  const std::string bad_urls[] = {
      site_->url("/a b"), "not a url", "http://", site_->url("/a\nb"),
      std::string("http://127.0.0.1:") + std::to_string(site_->port()) + std::string("/a\0b", 4)};
  for (const std::string& url : bad_urls) {
    auto body = http_get(client_, url, kDocumentLimit);
    ASSERT_FALSE(body) << url;
    EXPECT_EQ(body.error(), common::CommandError::unreadable_reply()) << url;
  }
  // Control characters, CR/LF, DEL and NUL (kept by the length 10) in values, and names that are
  // empty or hold a space or colon, are all rejected.
  const std::pair<const char*, std::string> bad_headers[] = {
      {"Authorization", "Bearer a\r\nX-Injected: 1"},
      {"Authorization", "Bearer a\nb"},
      {"Authorization", std::string("Bearer a\0b", 10)},
      {"Authorization", "Bearer a\x01b"},
      {"Authorization", "Bearer a\x7f"},
      {"Bad Name", "x"},
      {"", "x"},
      {"Bad:Name", "x"},
  };
  for (const auto& [name, value] : bad_headers) {
    Request request = get(site_->url("/doc.txt"));
    request.headers.push_back({name, SecretText(value)});
    auto response = send_request(client_, std::move(request));
    ASSERT_FALSE(response) << name;
    EXPECT_EQ(response.error(), common::CommandError::unreadable_reply()) << name;
  }
  // None of the rejected requests reached the site.
  EXPECT_TRUE(log().empty());
  // A tab is allowed in a header value.
  Request with_tab = get(site_->url("/doc.txt"));
  with_tab.headers.push_back({"X-Note", SecretText("a\tb")});
  EXPECT_TRUE(send_request(client_, std::move(with_tab)));
}

TEST_F(FixtureTest, InterimResponsesAreNotTheHead) {
  // Interim 100 and 103 answers come before the real head and must be skipped.
  fault(R"({"/doc.txt": {"interim": [100, 103]}})");
  auto response = send_request(client_, get(site_->url("/doc.txt")));
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->status(), 200);
  auto body = read_body(std::move(*response), kDocumentLimit);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->view(), "bonjour");
}

TEST_F(FixtureTest, ServerStatusComesBackWithItsText) {
  fault(R"({"/doc.txt": {"status": 503, "body": "en maintenance", "times": 1}})");
  auto refused = http_get(client_, site_->url("/doc.txt"), kDocumentLimit);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Le site a refusé la demande (503 Service Unavailable).");
  fault(R"({"/doc.txt": {"status": 599}})");
  refused = http_get(client_, site_->url("/doc.txt"), kDocumentLimit);
  ASSERT_FALSE(refused);
  // A code with no known reason phrase gets "<unknown status code>" in the message.
  EXPECT_EQ(refused.error().message(), "Le site a refusé la demande (599 <unknown status code>).");
}

TEST_F(FixtureTest, HeadThatNeverComesIsUnreachable) {
  fault(R"({"/doc.txt": {"stall_head": true}})");
  const auto started = std::chrono::steady_clock::now();
  // With a 300 ms limit the stalled head ends as unreachable, well under five seconds.
  auto response = send_request(client_, get(site_->url("/doc.txt")), 300ms);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), common::CommandError::unreachable());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // http_get gives the same, and the client goes on working.
  auto body = http_get(client_, site_->url("/doc.txt"), kDocumentLimit, 300ms);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), common::CommandError::unreachable());
  // big.bin is read with a limit of exactly its 200000 bytes.
  EXPECT_TRUE(http_get(client_, site_->url("/big.bin"), 200'000));
}

// The listener accepts but never answers, so both the plain request and the TLS handshake end as
// unreachable within the limit.
TEST(SilentServer, AcceptedButNeverAnsweredIsUnreachable) {
  const SilentListener silent;
  const HttpClient client = make_test_client();
  const auto started = std::chrono::steady_clock::now();
  auto body = http_get(client, silent.url("/version.json"), kDocumentLimit, 300ms);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), common::CommandError::unreachable());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  const std::string tls = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";
  body = http_get(client, tls, kDocumentLimit, 300ms);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), common::CommandError::unreachable());
}

TEST(DeadPort, RefusedConnectionIsUnreachable) {
  const HttpClient client = make_test_client();
  // Nothing listens on the free port, so the connection is refused and reported as unreachable.
  const std::string url = "http://127.0.0.1:" + std::to_string(free_port()) + "/";
  auto body = http_get(client, url, kDocumentLimit, 5s);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), common::CommandError::unreachable());
}

TEST_F(FixtureTest, StalledBodyIsUnreachableAfterTheBodyLimit) {
  // Without "then", the site sends 1000 bytes and keeps the connection open and silent.
  fault(R"({"/big.bin": {"truncate_after": 1000}})");
  auto response = send_request(client_, get(site_->url("/big.bin")));
  ASSERT_TRUE(response) << response.error().message();
  const auto started = std::chrono::steady_clock::now();
  // A body that stops coming ends as unreachable at the 300 ms limit, not as unreadable.
  auto body = read_body(std::move(*response), 200'000, 300ms);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), common::CommandError::unreachable());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(FixtureTest, BrokenBodyIsUnreadable) {
  // Here the site closes after 1000 bytes: a body cut short is unreadable.
  fault(R"({"/big.bin": {"truncate_after": 1000, "then": "close"}})");
  auto body = http_get(client_, site_->url("/big.bin"), 200'000);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), common::CommandError::unreadable_reply());
  // The status is not looked at before the body: a broken 404 is unreadable too.
  fault(
      R"({"/big.bin": null, "/missing": {"status": 404, "body": "0123456789", "truncate_after": 3, "then": "close"}})");
  body = http_get(client_, site_->url("/missing"), 200'000);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), common::CommandError::unreadable_reply());
  EXPECT_TRUE(http_get(client_, site_->url("/big.bin"), 200'000));
}

TEST_F(FixtureTest, ConnectionClosedBeforeTheHeadIsUnreachable) {
  // The connection closes before any head, which counts as unreachable.
  fault(R"({"/doc.txt": {"close_head": true}})");
  auto body = http_get(client_, site_->url("/doc.txt"), kDocumentLimit);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), common::CommandError::unreachable());
}

}  // namespace
}  // namespace velmora::testing
