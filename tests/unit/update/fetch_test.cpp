/*
 * Tests fetch_object and object_url against three kinds of server: a real nginx (HTTP/1.1, plus
 * HTTP/2 over TLS when the build has it), a fixture server whose per-object faults are set as JSON
 * keyed by the object's path, and a listener that never answers. The FetchTest fixture publishes
 * objects under a root folder by their content address and downloads each one into a single
 * partial file in a work folder. Its pause hook records each delay the retry loop asks for instead
 * of sleeping. Each test then checks the partial file's bytes, the shared byte counter, the Range
 * header of each logged request and the list of pauses. The fixture server starts only on the
 * first call that needs it, so tests that use nginx alone never start it.
 */
#include "update/fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "eventually.h"
#include "fixture_server.h"
#include "local_net.h"
#include "nginx_server.h"
#include "random_bytes.h"
#include "temp_dir.h"
#include "test_client.h"
#include "update_test_helpers.h"
#include "velmora/distribution/blob.h"

namespace velmora::testing {
namespace {

using namespace update;

using std::chrono::milliseconds;

// The objects of one test, served from a root folder, and the folder of its partial files.
class FetchTest : public ::testing::Test {
 protected:
  // object_path starts with a slash, so substr(1) turns it into a path relative to the root folder
  // where the object must sit.
  distribution::Blob publish(const std::string& bytes) {
    const distribution::Blob blob = blob_of(bytes);
    root_.write(object_path(blob).substr(1), bytes);
    return blob;
  }

  // Started on first use and then kept in fixture_, so later faults, request logs and URLs in the
  // same test all refer to one server.
  FixtureServer& fixture() {
    if (!fixture_) {
      auto started = FixtureServer::start({.root = root_.path(), .config_json = {}});
      EXPECT_TRUE(started) << (started ? "" : started.error());
      fixture_.emplace(std::move(*started));
    }
    return *fixture_;
  }
  // The JSON maps the object's path to the fault description, so a fault affects only that one
  // object.
  void fault(const distribution::Blob& blob, const std::string& fault_json) {
    ASSERT_TRUE(fixture().set_faults("{\"" + object_path(blob) + "\": " + fault_json + "}"));
  }
  // An unreadable log counts as a failed expectation and yields an empty list, so count checks
  // that follow fail instead of crashing.
  std::vector<LoggedRequest> requests() {
    auto log = fixture().requests();
    EXPECT_TRUE(log);
    return log ? *log : std::vector<LoggedRequest>{};
  }

  // Every fetch in this fixture shares one partial file, counter, buffers and set of options, so a
  // test tunes options_ or seeds part_ before calling it.
  Result<void, FetchError> fetch(const std::string& url, const distribution::Blob& blob) {
    return fetch_object(FetchTarget{url, part_, blob},
                        FetchEnvironment{client_, counter_, buffers_, options_});
  }
  Result<void, FetchError> fetch_from_fixture(const distribution::Blob& blob) {
    return fetch(fixture().url(object_path(blob)), blob);
  }

  TempDir root_;
  TempDir work_;
  // Tests seed this file with work_.write("objet.part", ...) to stand for bytes left by an
  // earlier, interrupted run.
  const std::filesystem::path part_ = work_ / "objet.part";
  net::HttpClient client_ = make_test_client();
  // Bytes of the object counted as found or received; the tests expect it to reach the object's
  // size on success and to fall back to its earlier value on failure.
  std::atomic<std::uint64_t> counter_{0};
  FetchBuffers buffers_;
  // Serialises the pause hook's pushes into pauses_.
  std::mutex pauses_mutex_;
  std::vector<milliseconds> pauses_;
  // Short limits keep failing tests quick; the pause hook only records each requested delay, which
  // tests compare with a backoff that starts at first_pause and doubles.
  FetchOptions options_{.head_limit = std::chrono::seconds(10),
                        .piece_limit = milliseconds(1000),
                        .first_pause = milliseconds(500),
                        .pause =
                            [this](milliseconds pause) {
                              std::lock_guard lock(pauses_mutex_);
                              pauses_.push_back(pause);
                            },
                        .flush = {},
                        .stop = {}};
  std::optional<FixtureServer> fixture_;
};

// The first two characters of the fingerprint become a folder: for "ab" followed by 62 zeros, the
// URL is base/objets/ab/ followed by the whole fingerprint.
TEST(ObjectUrl, BuildsTheContentAddress) {
  const std::string sha = "ab" + std::string(62, '0');
  const auto url = object_url("https://site.example/jeu", sha);
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, "https://site.example/jeu/objets/ab/" + sha);
}

// Each input breaks one rule of a fingerprint: 63 or 65 characters, uppercase hex, a path escape,
// or empty; all of them get the same BadRelease error.
TEST(ObjectUrl, RefusesWhatIsNotAFingerprint) {
  for (const std::string& text : {std::string(63, 'a'), std::string(65, 'a'), "AB" + std::string(62, '0'),
                                  "../" + std::string(61, '0'), std::string()}) {
    const auto url = object_url("https://site.example/jeu", text);
    ASSERT_FALSE(url) << text;
    EXPECT_EQ(url.error(), UpdateError{UpdateError::BadRelease{"empreinte invalide"}});
  }
}

// A 3 MB object is fetched once per protocol; the partial file is removed and the counter reset
// between runs so each run starts from nothing, and the log must hold no Range and no pause.
TEST_F(FetchTest, DownloadsWholeObjectsOverHttp1AndHttp2) {
  const std::string bytes = random_bytes(3'000'000, 1);
  const distribution::Blob blob = publish(bytes);
  auto nginx = NginxServer::start(root_.path());
  ASSERT_TRUE(nginx) << nginx.error();
  std::vector<std::string> urls = {nginx->http_url(object_path(blob))};
  if (nginx->has_tls()) {
    urls.push_back(nginx->https_url(object_path(blob)));
  }
  for (const std::string& url : urls) {
    std::filesystem::remove(part_);
    counter_ = 0;
    ASSERT_TRUE(fetch(url, blob)) << url;
    EXPECT_EQ(read_file(part_), bytes) << url;
    EXPECT_EQ(counter_.load(), bytes.size()) << url;
  }
  const std::string log = nginx->access_log();
  EXPECT_NE(log.find("HTTP/1.1"), std::string::npos) << log;
  if (nginx->has_tls()) {
    EXPECT_NE(log.find("HTTP/2.0"), std::string::npos) << log;
  }
  EXPECT_EQ(log.find("bytes="), std::string::npos) << log;
  EXPECT_TRUE(pauses_.empty());
}

// With 1000 bytes on disk the fetch asks for bytes=1000- and nginx logs a 206 carrying the
// remaining 4000; the counter still reaches 5000 because the kept bytes count too.
TEST_F(FetchTest, ResumesAPartialFileWithARangeRequest) {
  const std::string bytes = random_bytes(5000, 1);
  const distribution::Blob blob = publish(bytes);
  auto nginx = NginxServer::start(root_.path());
  ASSERT_TRUE(nginx) << nginx.error();
  work_.write("objet.part", bytes.substr(0, 1000));

  ASSERT_TRUE(fetch(nginx->http_url(object_path(blob)), blob));
  EXPECT_EQ(read_file(part_), bytes);
  EXPECT_EQ(counter_.load(), 5000u);
  const std::string log = nginx->access_log();
  EXPECT_NE(log.find(" 206 4000 \"bytes=1000-\""), std::string::npos) << log;
}

// The partial file already holds the whole object, so checking it is enough and no request goes
// out.
TEST_F(FetchTest, CompletePartialFileNeedsNoRequest) {
  const std::string bytes = random_bytes(300'000, 1);
  const distribution::Blob blob = publish(bytes);
  work_.write("objet.part", bytes);
  ASSERT_TRUE(fetch_from_fixture(blob));
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(read_file(part_), bytes);
  EXPECT_EQ(counter_.load(), bytes.size());
}

// A zero-length blob needs no request, yet the partial file must exist afterwards, empty.
TEST_F(FetchTest, EmptyObjectIsCreatedWithoutARequest) {
  const distribution::Blob blob = blob_of("");
  ASSERT_TRUE(fetch_from_fixture(blob));
  EXPECT_TRUE(requests().empty());
  ASSERT_TRUE(std::filesystem::is_regular_file(part_));
  EXPECT_EQ(std::filesystem::file_size(part_), 0u);
}

// Same length but different bytes: the fetch cannot resume from them, so it warns once that the
// object is corrupt and asks for the whole object without Range.
TEST_F(FetchTest, PartialFileOfTheRightLengthButWrongContentIsFetchedAgainWhole) {
  LogCapture log;
  const std::string bytes = random_bytes(5000, 1);
  const distribution::Blob blob = publish(bytes);
  work_.write("objet.part", random_bytes(5000, 2));
  ASSERT_TRUE(fetch_from_fixture(blob));
  EXPECT_EQ(read_file(part_), bytes);
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].header("Range"));
  EXPECT_EQ(log.matching({"WARN", "objet corrompu, nouvel essai"}).size(), 1u);
  EXPECT_EQ(counter_.load(), 5000u);
}

// A partial file longer than the object cannot be a prefix of it, so the fetch empties it and
// requests the object whole.
TEST_F(FetchTest, PartialFileLongerThanTheObjectIsEmptiedFirst) {
  const std::string bytes = random_bytes(5000, 1);
  const distribution::Blob blob = publish(bytes);
  work_.write("objet.part", bytes + "en trop");
  ASSERT_TRUE(fetch_from_fixture(blob));
  EXPECT_EQ(read_file(part_), bytes);
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].header("Range"));
  EXPECT_EQ(counter_.load(), 5000u);
}

// What a fetch ends with for each kind of answer the site gives to the object's request.
struct StatusCase {
  // Printed by PrintTo and used by case_name as the test's name.
  const char* name;
  int status;          // the status of the site's answer
  std::string serves;  // the fixture's fault for the object; empty: the object as published
  // False leaves the object off the site, so the fixture answers 404 with no fault set.
  bool published = true;
  std::size_t partial = 0;                         // bytes of the object already in the partial file
  std::optional<FetchError> error = std::nullopt;  // none: the object is fetched
  // Checked only when error is set.
  const char* message = "";
  std::vector<std::optional<std::string>> ranges = {};  // the Range header of each request, in order
  // Each delay the retry loop asks the pause hook for, in order.
  std::vector<milliseconds> pauses = {};
};

// Makes gtest print a case by its name instead of dumping its fields.
void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr std::size_t kStatusObjectSize = 5000;
const std::optional<std::string> kWhole;  // a request without a Range header
const std::optional<std::string> kResume = "bytes=1000-";
// One retry after the first pause, at options_.first_pause.
const std::vector<milliseconds> kOnePause = {milliseconds(500)};

// The status is kept in the error so its message can name it, for example 404 gives "fichier
// absent du site (404 Not Found)".
FetchError not_found(std::uint16_t status) {
  return FetchError{FetchError::NotFound{status}};
}

// The site says the object is not there: one request, no pause.
StatusCase missing(const char* name, std::uint16_t status, const char* message) {
  // The fault has no "times", so every request would get the status, yet exactly one request is
  // expected: a missing object is not retried.
  return {.name = name,
          .status = status,
          .serves = R"({"status": )" + std::to_string(status) + "}",
          .error = not_found(status),
          .message = message,
          .ranges = {kWhole}};
}

// Any other status is taken as passing: retried after a pause.
StatusCase retried_once(const char* name, int status) {
  // "times": 1 spoils only the first answer, so the second request, again without Range, succeeds.
  return {.name = name,
          .status = status,
          .serves = R"({"status": )" + std::to_string(status) + R"(, "times": 1})",
          .ranges = {kWhole, kWhole},
          .pauses = kOnePause};
}

// A 206 to the resume whose Content-Range is not the one asked for: fetched again whole.
StatusCase wrong_range(const char* name, const char* serves) {
  // With 1000 bytes on disk the first request resumes; a Content-Range other than the one asked
  // for makes the fetch start over from zero after one pause.
  return {.name = name,
          .status = 206,
          .serves = serves,
          .partial = 1000,
          .ranges = {kResume, kWhole},
          .pauses = kOnePause};
}

// In the first case six 503 answers bring five pauses that double from 500 ms (500, 1000, 2000,
// 4000, 8000 ms), after which the fetch ends as Unreachable.
std::vector<StatusCase> status_cases() {
  return {
      {.name = "ServiceUnavailableEveryTimeEndsUnreachableAfterSixAttempts",
       .status = 503,
       .serves = R"({"status": 503})",
       .error = FetchError{FetchError::Unreachable{}},
       .message = "site injoignable",
       .ranges = {kWhole, kWhole, kWhole, kWhole, kWhole, kWhole},
       .pauses = {milliseconds(500), milliseconds(1000), milliseconds(2000), milliseconds(4000),
                  milliseconds(8000)}},
      missing("ForbiddenIsMissing", 403, "fichier absent du site (403 Forbidden)"),
      missing("NotFoundIsMissing", 404, "fichier absent du site (404 Not Found)"),
      missing("GoneIsMissing", 410, "fichier absent du site (410 Gone)"),
      {.name = "ObjectAbsentFromTheSiteIsMissing",
       .status = 404,
       .serves = "",
       .published = false,
       .error = not_found(404),
       .message = "fichier absent du site (404 Not Found)",
       .ranges = {kWhole}},
      {.name = "RangeNotSatisfiableEmptiesThePartialFile",
       .status = 416,
       .serves = R"({"status": 416, "times": 1})",
       .partial = 1000,
       .ranges = {kResume, kWhole},
       .pauses = kOnePause},
      {.name = "WholeBodyAnsweringAResumeIsTakenFromTheStart",
       .status = 200,
       .serves = R"({"ignore_range": true})",
       .partial = 1000,
       .ranges = {kResume}},
      {.name = "ServiceUnavailableToAResumeKeepsThePartialFile",
       .status = 503,
       .serves = R"({"status": 503, "times": 1})",
       .partial = 1000,
       .ranges = {kResume, kResume},
       .pauses = kOnePause},
      wrong_range("ContentRangeFromTheStart", R"({"content_range": "bytes 0-4999/5000", "times": 1})"),
      wrong_range("ContentRangeStartingPastItsEnd",
                  R"({"content_range": "bytes 10000-4999/5000", "times": 1})"),
      wrong_range("ContentRangeInAnotherUnit", R"({"content_range": "octets 1000-4999/5000", "times": 1})"),
      wrong_range("ContentRangeWithTrailingText",
                  R"({"content_range": "bytes 1000-4999/5000\u00e9", "times": 1})"),
      // A fixed status drops the normal headers: a 206 without any Content-Range.
      wrong_range("PartialContentWithoutAContentRange", R"({"status": 206, "body": "x", "times": 1})"),
      retried_once("NoContentIsRetried", 204),
      retried_once("MovedPermanentlyIsRetried", 301),
      retried_once("BadRequestIsRetried", 400),
      retried_once("TooManyRequestsIsRetried", 429),
      retried_once("InternalServerErrorIsRetried", 500),
  };
}

// Reuses FetchTest's server, partial file and recorded pauses for every StatusCase.
class FetchStatusTest : public FetchTest, public ::testing::WithParamInterface<StatusCase> {};

// Seeds the partial file and the fault, fetches, then compares the outcome, the Range of every
// request and every pause with the case.
TEST_P(FetchStatusTest, EndsAsTheSiteAnswered) {
  const StatusCase& c = GetParam();
  const std::string bytes = random_bytes(kStatusObjectSize, 1);
  // An unpublished object still gets its blob, so the fetch knows the size and fingerprint the
  // object should have.
  const distribution::Blob blob = c.published ? publish(bytes) : blob_of(bytes);
  if (c.partial > 0) {
    work_.write("objet.part", bytes.substr(0, c.partial));
  }
  if (!c.serves.empty()) {
    fault(blob, c.serves);
  }

  const auto result = fetch_from_fixture(blob);
  // On failure the partial file must be left as it was (empty, or the 1000 resumed bytes) and the
  // counter must be back at zero.
  if (c.error) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), *c.error);
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_EQ(read_file(part_), bytes.substr(0, c.partial));
    EXPECT_EQ(counter_.load(), 0u);
  } else {
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(read_file(part_), bytes);
    EXPECT_EQ(counter_.load(), bytes.size());
  }
  // Requests come in logged order, so their Range headers line up with c.ranges.
  std::vector<std::optional<std::string>> ranges;
  for (const LoggedRequest& request : requests()) {
    ranges.push_back(request.header("Range"));
  }
  EXPECT_EQ(ranges, c.ranges);
  EXPECT_EQ(pauses_, c.pauses);
}

// Each case runs as its own test, named by case_name.
INSTANTIATE_TEST_SUITE_P(Answers, FetchStatusTest, ::testing::ValuesIn(status_cases()), case_name);

// With the hook removed, the fetch has to sleep for itself, doubling from a 20 ms first_pause,
// before its third request succeeds.
TEST_F(FetchTest, PausesReallyWaitWithoutAHook) {
  const std::string bytes = random_bytes(100, 1);
  const distribution::Blob blob = publish(bytes);
  fault(blob, R"({"status": 503, "times": 2})");
  options_.pause = nullptr;
  options_.first_pause = milliseconds(20);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(fetch_from_fixture(blob));
  // 20 ms then 40 ms: a lower bound only.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(60));
  EXPECT_EQ(requests().size(), 3u);
}

// Corrupt bytes are retried at once, with no pause, three requests in all; the two warnings come
// from the first two attempts, and after the third the partial file is deleted and the counter
// taken back.
TEST_F(FetchTest, WrongBytesEveryTimeEndCorruptAfterThreeAttempts) {
  LogCapture log;
  const distribution::Blob blob = publish(random_bytes(5000, 1));
  fault(blob, R"({"corrupt": true})");
  const auto result = fetch_from_fixture(blob);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), FetchError{FetchError::Corrupt{}});
  EXPECT_EQ(result.error().message(), "le fichier reçu est corrompu");
  EXPECT_EQ(requests().size(), 3u);
  EXPECT_TRUE(pauses_.empty());
  const std::string url = fixture().url(object_path(blob));
  EXPECT_EQ(log.matching({"WARN", "launcher_lib::update::fetch:", "objet corrompu, nouvel essai",
                          "url=\"" + url + "\""})
                .size(),
            2u);
  // The two warnings are the only lines logged.
  EXPECT_EQ(log.lines().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(part_));
  EXPECT_EQ(counter_.load(), 0u);
}

// Ten bytes past the object's size count as corruption, the same as wrong bytes: three attempts
// and no pause.
TEST_F(FetchTest, BodyLongerThanTheObjectIsCorrupt) {
  LogCapture log;
  const std::string bytes = random_bytes(5000, 1);
  const distribution::Blob blob = publish(bytes);
  fault(blob, R"({"extra_bytes": 10})");
  const auto result = fetch_from_fixture(blob);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), FetchError{FetchError::Corrupt{}});
  EXPECT_EQ(requests().size(), 3u);
  EXPECT_EQ(log.matching({"objet corrompu, nouvel essai"}).size(), 2u);
  // Emptied: the piece that went past the expected size was never written.
  EXPECT_EQ(std::filesystem::file_size(part_), 0u);
  EXPECT_EQ(counter_.load(), 0u);

  // After reset a single faulty answer is followed by a good one, so the retry succeeds.
  ASSERT_TRUE(fixture().reset());
  fault(blob, R"({"extra_bytes": 10, "times": 1})");
  ASSERT_TRUE(fetch_from_fixture(blob));
  EXPECT_EQ(read_file(part_), bytes);
}

// The first answer stops after 3,000,000 of 4,000,000 bytes and then stalls past piece_limit; the
// next attempt resumes at bytes=3000000-.
TEST_F(FetchTest, StalledBodyKeepsItsBytesAndTheNextAttemptResumes) {
  const std::string bytes = random_bytes(4'000'000, 1);
  const distribution::Blob blob = publish(bytes);
  fault(blob, R"({"truncate_after": 3000000, "then": "stall", "stall_seconds": 30, "times": 1})");
  // Starts at 1, so reading 0 afterwards shows that the hook ran and saw the counter taken back.
  std::uint64_t counter_in_pause = 1;
  std::uintmax_t kept_in_pause = 0;
  // Replaces the fixture's hook to look at the state during the pause: the counter is back at zero
  // while the 3,000,000 bytes stay on disk.
  options_.pause = [&](milliseconds pause) {
    pauses_.push_back(pause);
    counter_in_pause = counter_.load();
    kept_in_pause = std::filesystem::file_size(part_);
  };
  ASSERT_TRUE(fetch_from_fixture(blob));
  EXPECT_EQ(pauses_, std::vector<milliseconds>{milliseconds(500)});
  EXPECT_EQ(counter_in_pause, 0u);
  EXPECT_EQ(kept_in_pause, 3'000'000u);
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[0].header("Range"));
  EXPECT_EQ(sent[1].header("Range"), "bytes=3000000-");
  EXPECT_EQ(read_file(part_), bytes);
  EXPECT_EQ(counter_.load(), bytes.size());
}

// 1000 bytes on disk plus 2000 received before a stall make the counter show 3000 while the
// attempt hangs; it falls to 0 at the pause and reaches 5000 after the resume.
TEST_F(FetchTest, CounterShowsRehashedAndReceivedBytesWhileTheAttemptRuns) {
  const std::string bytes = random_bytes(5000, 1);
  const distribution::Blob blob = publish(bytes);
  work_.write("objet.part", bytes.substr(0, 1000));
  fault(blob, R"({"truncate_after": 2000, "then": "stall", "stall_seconds": 30, "times": 1})");
  // Three seconds of stall give the test thread time to see the counter at 3000 before the attempt
  // times out.
  options_.piece_limit = std::chrono::seconds(3);
  std::uint64_t counter_in_pause = 1;
  options_.pause = [&](milliseconds) { counter_in_pause = counter_.load(); };

  std::optional<Result<void, FetchError>> result;
  // The fetch runs on its own thread so this thread can watch the counter during the stall.
  std::thread download([&] { result = fetch_from_fixture(blob); });
  // While the body stalls: the 1000 bytes found on disk and the 2000 received.
  EXPECT_TRUE(eventually([&] { return counter_.load() == 3000; }, std::chrono::seconds(30)))
      << "counter: " << counter_.load();
  download.join();
  ASSERT_TRUE(result && *result);
  EXPECT_EQ(counter_in_pause, 0u);
  EXPECT_EQ(counter_.load(), 5000u);
  EXPECT_EQ(read_file(part_), bytes);
}

// A stop request during a 60 s stall must end the fetch within 10 s, with a failure, no further
// attempt, the counter taken back and the 2000 received bytes kept on disk.
TEST_F(FetchTest, AnAbandonedDownloadStopsWithoutSittingOutAStall) {
  const std::string bytes = random_bytes(5000, 1);
  const distribution::Blob blob = publish(bytes);
  fault(blob, R"({"truncate_after": 2000, "then": "stall", "stall_seconds": 60, "times": 1})");
  // A piece limit as long as the stall, so only the stop request can end the attempt early.
  options_.piece_limit = std::chrono::seconds(60);
  std::stop_source abandon;
  options_.stop = abandon.get_token();

  std::optional<Result<void, FetchError>> result;
  std::thread download([&] { result = fetch_from_fixture(blob); });
  // Abandoned while the body stalls; the checks below tell what became of it.
  eventually([&] { return counter_.load() == 2000; }, std::chrono::seconds(30));
  abandon.request_stop();
  const auto stopped_at = std::chrono::steady_clock::now();
  download.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::seconds(10))
      << "the 60 s stall was sat out";
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  EXPECT_TRUE(pauses_.empty()) << "no further attempt once abandoned";
  EXPECT_EQ(counter_.load(), 0u) << "the attempt's bytes are taken back";
  EXPECT_EQ(std::filesystem::file_size(part_), 2000u) << "what arrived stays for a later run";
}

// A connection closed after 60000 bytes is handled like a stall: the second request resumes at
// that offset.
TEST_F(FetchTest, BrokenBodyIsResumedToo) {
  const std::string bytes = random_bytes(100'000, 1);
  const distribution::Blob blob = publish(bytes);
  fault(blob, R"({"truncate_after": 60000, "then": "close", "times": 1})");
  ASSERT_TRUE(fetch_from_fixture(blob));
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].header("Range"), "bytes=60000-");
  EXPECT_EQ(read_file(part_), bytes);
  EXPECT_EQ(counter_.load(), bytes.size());
}

// A 200 ms head_limit keeps each of the six attempts short; five pauses separate them before the
// fetch ends as Unreachable.
TEST_F(FetchTest, SilentServerIsRetriedThenUnreachable) {
  const SilentListener silent;
  const distribution::Blob blob = blob_of(random_bytes(100, 1));
  options_.head_limit = milliseconds(200);
  const auto result = fetch(silent.url(object_path(blob)), blob);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), FetchError{FetchError::Unreachable{}});
  EXPECT_EQ(pauses_.size(), 5u);
}

// The first answer's headers are held back for 30 s; a 300 ms head_limit ends that attempt, and
// the second one, with no fault, succeeds.
TEST_F(FetchTest, StalledHeadIsRetried) {
  const std::string bytes = random_bytes(5000, 1);
  const distribution::Blob blob = publish(bytes);
  fault(blob, R"({"stall_head": true, "stall_seconds": 30, "times": 1})");
  options_.head_limit = milliseconds(300);
  ASSERT_TRUE(fetch_from_fixture(blob));
  EXPECT_EQ(requests().size(), 2u);
  EXPECT_EQ(read_file(part_), bytes);
}

// The partial file's folder does not exist, so opening the file fails with
// no_such_file_or_directory before any request is sent, and that failure is not retried.
TEST_F(FetchTest, PartialFileThatCannotBeOpenedIsAWriteError) {
  const distribution::Blob blob = publish(random_bytes(100, 1));
  const auto result =
      fetch_object(FetchTarget{fixture().url(object_path(blob)), work_ / "absent/objet.part", blob},
                   FetchEnvironment{client_, counter_, buffers_, options_});
  ASSERT_FALSE(result);
  ASSERT_TRUE(result.error().is<FetchError::Write>());
  EXPECT_EQ(std::get<FetchError::Write>(result.error().value).error.code(),
            std::errc::no_such_file_or_directory);
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(pauses_.empty());
}

// The empty object needs no request, so its partial file is only opened and flushed.
TEST_F(FetchTest, PartialFileThatCannotBeFlushedIsAWriteError) {
  // The test expects flushing this partial file to fail with io_error.
  options_.flush = flush_failing_for(part_);
  counter_ = 1500;  // bytes of other downloads
  const auto result = fetch_from_fixture(blob_of(""));
  ASSERT_FALSE(result);
  ASSERT_TRUE(result.error().is<FetchError::Write>());
  EXPECT_EQ(std::get<FetchError::Write>(result.error().value).error.code(), std::errc::io_error);
  EXPECT_EQ(counter_.load(), 1500u) << "only the bytes of this object are taken back";
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(pauses_.empty()) << "a write error is not retried";
}

}  // namespace
}  // namespace velmora::testing
