// The middleware chain and the fallback, in memory: CORS, rate limit, static files, recovery.

#include "frame/gateway.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "basekit/logger.h"
#include "fake_exchange.h"
#include "frame/answers.h"
#include "webserve/static_files.h"

namespace serpiogate {
namespace {

namespace fs = std::filesystem;
using testing::Answered;
using testing::FakeExchange;

// Creates the parent folders first, so a caller can name a nested path straight away. The
// temporary stream closes at the end of the statement, so the text is on disk before the next step
// runs.
void WriteText(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Gives each test its own folder tree, a clock that moves when the test says so, and vectors that
// catch the log and access lines. Make() builds a gateway on these and Serve() sends one request
// through it.
class GatewayTest : public ::testing::Test {
 protected:
  // The process id and the test name in the folder keep parallel runs apart. "web" is the served
  // folder, and secret.txt lies beside it as the target that no request may reach.
  GatewayTest() {
    root_ = fs::temp_directory_path() / ("gateway_test." + std::to_string(::getpid()) + "." + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run may have left, because create_symlink throws when the link
    // already exists.
    fs::remove_all(root_);
    WriteText(root_ / "web" / "index.html", "INDEX");
    WriteText(root_ / "web" / "app.js", "let app = 1;");
    WriteText(root_ / "web" / "sub" / "index.html", "SUB INDEX");
    fs::create_directories(root_ / "web" / "empty");
    // Has the same path as the route /api/shadow but another text, so the body tells which of the
    // two answered.
    WriteText(root_ / "web" / "api" / "shadow", "FROM FILE");
    WriteText(root_ / "secret.txt", "SECRET");
    fs::create_symlink(root_ / "secret.txt", root_ / "web" / "link-out");
    // A relative link resolves from the folder it lies in: from web/sub, "../.." is root_, so this
    // one leads to the secret. The next one climbs a single level and stays inside web.
    fs::create_symlink("../../secret.txt", root_ / "web" / "sub" / "relative-link-out");
    fs::create_symlink("../app.js", root_ / "web" / "sub" / "link-in.js");
    fs::create_symlink("sub", root_ / "web" / "folder-link");
    ::mkfifo((root_ / "web" / "pipe").c_str(), 0600);
    // A folder without index.html, for the case where the fallback has no page to hand out.
    WriteText(root_ / "bare" / "only.txt", "ONLY");
  }
  ~GatewayTest() override { fs::remove_all(root_); }

  // The clock and the access sink capture this, so the gateway must not outlive the fixture. The
  // tests hold it in a local pointer, which goes first. Two gateways made in one test write to the
  // same access_ and lines_.
  std::unique_ptr<Gateway> Make(const std::string& folder) {
    auto gateway = std::make_unique<Gateway>(
        GatewayOptions{.static_folder = (root_ / folder).string(), .clock = [this] { return now_.load(); }}, log_,
        [this](std::string_view line) { access_.push_back(std::string(line)); });
    auto& router = gateway->router();
    router.GET("/api/value", [](Context& c) { WriteJson(c, 200, R"({"Value":1})"); });
    router.GET("/api/shadow", [](Context& c) { c.Data(200, "text/plain", "FROM ROUTE"); });
    // The two ":" parameters take one path segment each and "*rest" takes the remainder with its
    // leading slash, so /api/item/a/b/c/d answers "a|b|/c/d".
    router.GET("/api/item/:name/:part/*rest", [](Context& c) {
      c.Data(200, "text/plain", c.Param("name") + "|" + c.Param("part") + "|" + c.Param("rest"));
    });
    router.GET("/api/boom", [](Context&) { throw std::runtime_error("handler fault"); });
    // Writes its answer before it throws, unlike /api/boom, so that recovery meets a response that
    // has already begun.
    router.GET("/api/boom-late", [](Context& c) {
      c.Data(200, "text/plain", "partial");
      throw std::runtime_error("late fault");
    });
    return gateway;
  }

  Answered Serve(Gateway& gateway, std::string method, std::string target, std::string peer = "10.0.0.1",
                 Headers headers = {}) {
    FakeExchange exchange(std::move(method), std::move(target), {}, std::move(peer));
    exchange.MutableHead().headers = std::move(headers);
    Context context(exchange);
    gateway.router().Dispatch(context);
    // Comes before the result is taken, so that an answer without a body, such as a preflight's
    // 204, has its head written too.
    context.WriteHeaderNow();
    return exchange.Result();
  }

  fs::path root_;
  // Whole seconds. It stands still unless a test advances it, so a slow run cannot refill a bucket
  // halfway through a count.
  std::atomic<std::int64_t> now_{1'700'000'000};
  std::vector<std::string> lines_;
  std::vector<std::string> access_;
  // Declared after lines_ because members are destroyed in reverse order: the sink's vector must
  // still exist while the logger goes away.
  basekit::Logger log_{basekit::LogStyle::kPlain, [this](std::string_view line) { lines_.push_back(std::string(line)); }};
};

TEST_F(GatewayTest, SetsTheCorsHeadersAndAnswersPreflightsWithoutAToken) {
  auto gateway = Make("web");
  const auto check = [](const Answered& answered, const std::string& what) {
    EXPECT_EQ(answered.Header("Access-Control-Allow-Origin"), "*") << what;
    EXPECT_EQ(answered.Header("Access-Control-Allow-Credentials"), "true") << what;
    EXPECT_EQ(answered.Header("Access-Control-Allow-Headers"),
              "Content-Type, Content-Length, Accept-Encoding, X-CSRF-Token, Authorization, accept, origin, "
              "Cache-Control, X-Requested-With")
        << what;
    EXPECT_EQ(answered.Header("Access-Control-Allow-Methods"), "POST, OPTIONS, GET, PUT, DELETE") << what;
  };
  // A route, a path that matches nothing and a static file: the same empty 204 for all three shows
  // that the preflight is answered before any of them is looked up.
  for (const std::string target : {"/api/value", "/no/such/path", "/app.js"}) {
    const auto preflight = Serve(*gateway, "OPTIONS", target);
    EXPECT_EQ(preflight.status, 204) << target;
    EXPECT_EQ(preflight.body, "") << target;
    check(preflight, "OPTIONS " + target);
  }
  check(Serve(*gateway, "GET", "/api/value"), "GET");
  // Two hundred preflights later the client still has its hundred requests.
  for (int i = 0; i < 200; ++i) Serve(*gateway, "OPTIONS", "/api/value");
  // The GET checked above took the first token, so 99 more make a hundred and the next one is
  // refused. Had the preflights cost tokens, this loop would fail at once.
  for (int i = 0; i < 99; ++i) ASSERT_EQ(Serve(*gateway, "GET", "/api/value").status, 200) << i;
  const auto refused = Serve(*gateway, "GET", "/api/value");
  EXPECT_EQ(refused.status, 429);
  // A refusal carries the CORS headers as well, so they have to be set before the rate limit ends
  // the chain.
  check(refused, "429");
}

TEST_F(GatewayTest, LimitsEachAddressToAHundredRequestsASecond) {
  auto gateway = Make("web");
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Serve(*gateway, "GET", "/api/value", "10.0.0.1").status, 200) << i;
  const auto refused = Serve(*gateway, "GET", "/api/value", "10.0.0.1");
  EXPECT_EQ(refused.status, 429);
  // The clock has not moved since the bucket was filled, so the wait is the full second.
  EXPECT_EQ(refused.body, R"({"status":429,"msg":"remaining time: 1000 milliseconds"})");
  EXPECT_EQ(refused.Header("Content-Type"), "application/json; charset=utf-8");
  // Another address has its own bucket; the next second refills the first.
  EXPECT_EQ(Serve(*gateway, "GET", "/api/value", "10.0.0.2").status, 200);
  ++now_;
  EXPECT_EQ(Serve(*gateway, "GET", "/api/value", "10.0.0.1").status, 200);
}

TEST_F(GatewayTest, ServesTheStaticFolderBeforeTheRoutesForEveryMethod) {
  auto gateway = Make("web");
  struct Case {
    std::string method, target;
    int status;
    std::string body, type;
  };
  // Requests that try to leave the folder still expect 200, because the fallback turns an
  // unmatched path into the index page. The body is what tells: "INDEX" means refused, "SECRET"
  // would mean the file got out. "%61" is "a" and "%2E%2E%2F" is "../", so the encoded forms check
  // that the path is tested after decoding.
  const Case cases[] = {
      {"GET", "/", 200, "INDEX", "text/html; charset=utf-8"},
      {"GET", "/app.js", 200, "let app = 1;", "text/javascript; charset=utf-8"},
      {"PUT", "/app.js", 200, "let app = 1;", "text/javascript; charset=utf-8"},
      {"DELETE", "/app.js", 200, "let app = 1;", "text/javascript; charset=utf-8"},
      {"GET", "/sub", 200, "SUB INDEX", "text/html; charset=utf-8"},
      {"GET", "/sub/", 200, "SUB INDEX", "text/html; charset=utf-8"},
      {"GET", "/%61pp.js", 200, "let app = 1;", "text/javascript; charset=utf-8"},
      // A file shadows the route of the same path.
      {"GET", "/api/shadow", 200, "FROM FILE", "application/octet-stream"},
      {"GET", "/api/value", 200, R"({"Value":1})", "application/json; charset=utf-8"},
      // No listing of a folder without index: the fallback's index page instead.
      {"GET", "/empty", 200, "INDEX", "text/html; charset=utf-8"},
      // Nothing leads out of the folder.
      {"GET", "/../secret.txt", 200, "INDEX", "text/html; charset=utf-8"},
      {"GET", "/%2e%2e/secret.txt", 200, "INDEX", "text/html; charset=utf-8"},
      {"GET", "/sub/%2E%2E%2F..%2Fsecret.txt", 200, "INDEX", "text/html; charset=utf-8"},
      {"GET", "/sub/../../../secret.txt", 200, "INDEX", "text/html; charset=utf-8"},
      {"GET", "/link-out", 200, "INDEX", "text/html; charset=utf-8"},
      {"GET", "/sub/relative-link-out", 200, "INDEX", "text/html; charset=utf-8"},
      // Links that stay inside are followed; a FIFO is no file to serve (nor to wait on).
      {"GET", "/sub/link-in.js", 200, "let app = 1;", "text/javascript; charset=utf-8"},
      {"GET", "/folder-link", 200, "SUB INDEX", "text/html; charset=utf-8"},
      {"GET", "/pipe", 200, "INDEX", "text/html; charset=utf-8"},
  };
  for (const auto& c : cases) {
    // The loop variable is a reference into the array, so the pointer difference is the case's
    // index, 0 to 18, and each case gets its own address. With a copy the subtraction would be
    // meaningless.
    const auto answered = Serve(*gateway, c.method, c.target, "10.0.0." + std::to_string(&c - cases));
    EXPECT_EQ(answered.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(answered.body, c.body) << c.method << " " << c.target;
    EXPECT_EQ(answered.Header("Content-Type"), c.type) << c.method << " " << c.target;
  }
}

// The one check of a request's path against its folder, as the static step and the downloads use it.
TEST_F(GatewayTest, APathStaysInsideItsFolder) {
  const FolderRoot root((root_ / "web").string());
  struct Case {
    std::string_view path;
    // Decides what a path that names a folder gives: kRefused turns it down, kIndexPage looks for
    // index.html inside it and refuses if there is none.
    Folders folders;
    std::string_view name;  // empty: refused
  };
  // A leading slash and dots that stay inside are accepted, and the expected name is the cleaned
  // path: "/sub/./../app.js" gives "app.js". A followed link keeps its own name, not its target's.
  // The entry with a NUL needs its explicit length of 8; without it the view would end at the NUL
  // and test plain "app.js".
  const Case cases[] = {
      {"app.js", Folders::kRefused, "app.js"},
      {"/sub/./../app.js", Folders::kRefused, "app.js"},
      {"sub/link-in.js", Folders::kRefused, "sub/link-in.js"},   // a link that stays inside
      {"../secret.txt", Folders::kRefused, ""},
      {"sub/../../secret.txt", Folders::kRefused, ""},
      {"../web/app.js", Folders::kRefused, ""},                  // climbs out, even to come back
      {"link-out", Folders::kRefused, ""},                       // an absolute link
      {"sub/relative-link-out", Folders::kRefused, ""},          // a relative link leading out
      {"%2e%2e/secret.txt", Folders::kRefused, ""},              // no such name: decoding is the caller's
      {"pipe", Folders::kRefused, ""},
      {"no-such-file", Folders::kRefused, ""},
      {std::string_view("app.js\0x", 8), Folders::kRefused, ""},
      {"sub", Folders::kRefused, ""},
      {"", Folders::kRefused, ""},
      {"folder-link", Folders::kRefused, ""},
      {"sub", Folders::kIndexPage, "sub/index.html"},
      {"", Folders::kIndexPage, "index.html"},
      {"empty", Folders::kIndexPage, ""},
  };
  for (const auto& c : cases) {
    const auto file = root.Open(c.path, c.folders);
    // Open() hands over an open descriptor, and a negative one means refused. The caller closes
    // it; the name stays usable afterwards.
    if (file.fd >= 0) ::close(file.fd);
    EXPECT_EQ(file.fd >= 0 ? file.name : "", c.name) << c.path;
    // The second implementation must accept and refuse the same paths. It returns a path on disk
    // rather than a name, so just the emptiness is compared.
    const std::string resolved = ResolveStatic((root_ / "web").string(), c.path, c.folders);
    EXPECT_EQ(resolved.empty(), c.name.empty()) << "the same rule without openat2: " << c.path;
  }
}

TEST_F(GatewayTest, HonoursConditionalAndRangeRequests) {
  auto gateway = Make("web");
  const auto whole = Serve(*gateway, "GET", "/app.js");
  // The file is written anew for each run, so its date is taken from a first answer and sent back
  // in the cases below.
  const std::string modified = whole.Header("Last-Modified");
  ASSERT_FALSE(modified.empty());
  EXPECT_EQ(whole.Header("Accept-Ranges"), "bytes");
  struct Case {
    Headers headers;
    int status;
    std::string body, range;
  };
  // app.js holds 12 bytes, numbered 0 to 11: "bytes=4-" runs to byte 11 and "bytes=-2" means the
  // last two, 10 and 11. A start at 50 lies past the end and gives 416. Two ranges in one header,
  // or an If-Range date that does not match, get the whole file with 200.
  const Case cases[] = {
      {{{"If-Modified-Since", modified}}, 304, "", ""},
      {{{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}}, 200, "let app = 1;", ""},
      {{{"If-Unmodified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}}, 412, "", ""},
      {{{"Range", "bytes=0-2"}}, 206, "let", "bytes 0-2/12"},
      {{{"Range", "bytes=4-"}}, 206, "app = 1;", "bytes 4-11/12"},
      {{{"Range", "bytes=-2"}}, 206, "1;", "bytes 10-11/12"},
      {{{"Range", "bytes=50-60"}}, 416, "invalid range: failed to overlap", "bytes */12"},
      {{{"Range", "bytes=0-1,4-5"}}, 200, "let app = 1;", ""},
      {{{"Range", "bytes=0-2"}, {"If-Range", "Mon, 01 Jan 2001 00:00:00 GMT"}}, 200, "let app = 1;", ""},
      {{{"Range", "bytes=0-2"}, {"If-Range", modified}}, 206, "let", "bytes 0-2/12"},
  };
  int peer = 0;
  for (const auto& c : cases) {
    const auto answered = Serve(*gateway, "GET", "/app.js", "10.1.0." + std::to_string(++peer), c.headers);
    EXPECT_EQ(answered.status, c.status) << c.headers[0].name << ": " << c.headers[0].value;
    EXPECT_EQ(answered.body, c.body) << c.headers[0].name << ": " << c.headers[0].value;
    EXPECT_EQ(answered.Header("Content-Range"), c.range) << c.headers[0].name << ": " << c.headers[0].value;
  }
}

TEST_F(GatewayTest, HandsAnUnmatchedRequestBackAsTheIndexPageOnce) {
  auto gateway = Make("web");
  const auto answered = Serve(*gateway, "GET", "/no/such/page?x=1");
  EXPECT_EQ(answered.status, 200);
  EXPECT_EQ(answered.body, "INDEX");
  // The second pass runs the whole chain again: two log lines and two tokens.
  EXPECT_EQ(access_.size(), 2u);
  // The page request above spent two tokens. /api/value has no POST route, so each POST falls back
  // too and costs two: 2 + 49 * 2 = 100, and the GET after the loop finds the bucket empty.
  for (int i = 0; i < 49; ++i) ASSERT_EQ(Serve(*gateway, "POST", "/api/value").status, 200) << i;
  EXPECT_EQ(Serve(*gateway, "GET", "/api/value").status, 429);
  // Without an index page the second pass ends, it does not go round again.
  auto bare = Make("bare");
  const auto missing = Serve(*bare, "GET", "/no/such/page", "10.0.0.9");
  // The second pass looks for the index page, finds none and ends in a plain 404. "/" ends the
  // same way, while a file that exists is still served.
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "404 page not found");
  EXPECT_EQ(Serve(*bare, "GET", "/", "10.0.0.9").status, 404);
  EXPECT_EQ(Serve(*bare, "GET", "/only.txt", "10.0.0.9").body, "ONLY");
}

TEST_F(GatewayTest, AnswersAFaultWithAnEmptyFiveHundredAndGoesOn) {
  auto gateway = Make("web");
  const auto fault = Serve(*gateway, "GET", "/api/boom");
  EXPECT_EQ(fault.status, 500);
  EXPECT_EQ(fault.body, "");
  // The header was set before the handler threw, and recovery keeps it while it drops to an empty
  // 500.
  EXPECT_EQ(fault.Header("Access-Control-Allow-Origin"), "*");
  // Stops the test here when nothing was logged, because back() on an empty vector is undefined.
  ASSERT_FALSE(lines_.empty());
  EXPECT_NE(lines_.back().find("handler fault"), std::string::npos);
  EXPECT_NE(lines_.back().find("GET /api/boom"), std::string::npos);
  // An answer already on its way is left as it is.
  const auto late = Serve(*gateway, "GET", "/api/boom-late");
  EXPECT_EQ(late.status, 200);
  EXPECT_EQ(late.body, "partial");
  EXPECT_EQ(Serve(*gateway, "GET", "/api/value").status, 200);
}

// The daemons' text fields carry UTF-8 only: a path parameter that is not is the client's fault.
TEST_F(GatewayTest, RefusesAPathParameterThatIsNotUtf8) {
  auto gateway = Make("web");
  // The good cases hold characters of two, three and four bytes. The bad ones each break UTF-8
  // differently: FF occurs nowhere in it, C3 needs a continuation byte and 28 is none, ED A0 80
  // encodes a surrogate, and C0 AF is an overlong "/". Between them they hit all three parameters,
  // and the message names the one at fault.
  const struct {
    std::string target;
    int status;
    std::string body;
  } cases[] = {
      {"/api/item/gr%C3%BC%C3%9F/b/c/d", 200, "gr\xc3\xbc\xc3\x9f|b|/c/d"},
      {"/api/item/%E2%82%AC/%F0%9F%8E%B5/", 200, "\xe2\x82\xac|\xf0\x9f\x8e\xb5|/"},
      {"/api/item/%FF/b/c", 400, R"({"status":400,"msg":"path parameter name is not valid UTF-8"})"},
      {"/api/item/a/%C3%28/c", 400, R"({"status":400,"msg":"path parameter part is not valid UTF-8"})"},
      {"/api/item/a/b/c/%ED%A0%80", 400, R"({"status":400,"msg":"path parameter rest is not valid UTF-8"})"},
      {"/api/item/a/%C0%AF/c", 400, R"({"status":400,"msg":"path parameter part is not valid UTF-8"})"},
      // Not a parameter: the static folder and the fallback answer as ever.
      {"/no/such/%FF", 200, "INDEX"},
  };
  for (const auto& c : cases) {
    const auto answered = Serve(*gateway, "GET", c.target);
    EXPECT_EQ(answered.status, c.status) << c.target;
    EXPECT_EQ(answered.body, c.body) << c.target;
  }
}

TEST_F(GatewayTest, WritesOneAccessLogLinePerRequest) {
  auto gateway = Make("web");
  Serve(*gateway, "GET", "/api/value?a=b", "10.9.8.7");
  ASSERT_EQ(access_.size(), 1u);
  const std::string& line = access_[0];
  // The target is logged in quotes and with its query string.
  for (const std::string part : {"| 200 |", "10.9.8.7", "GET", "\"/api/value?a=b\""}) {
    EXPECT_NE(line.find(part), std::string::npos) << line;
  }
  // The line comes with its newline, so a sink can write it out unchanged.
  EXPECT_TRUE(line.ends_with("\n"));
}

// The purge task only bounds the table: an entry idle for a second goes, and comes back full.
TEST(RateLimiterTest, PurgesIdleEntriesWhichComeBackFull) {
  // Declared before the limiter so that it outlives it: the limiter reads it through the lambda,
  // also from its purge task, hence the atomic.
  std::atomic<std::int64_t> now{1'700'000'000};
  RateLimiter limiter(100, [&] { return now.load(); }, std::chrono::milliseconds(5));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(limiter.Take("10.0.0.1").admitted) << i;
  const auto refused = limiter.Take("10.0.0.1");
  EXPECT_FALSE(refused.admitted);
  EXPECT_EQ(refused.remaining_ms, 1000);
  EXPECT_TRUE(limiter.Take("10.0.0.2").admitted);
  EXPECT_EQ(limiter.Entries(), 2u);
  // Within the same second nothing is purged; a second later every entry is.
  limiter.Purge();
  EXPECT_EQ(limiter.Entries(), 2u);
  ++now;
  // The deadline uses real time because the purge task runs on a real 5 ms interval, while now is
  // just the limiter's idea of the time. Purge() is not called here, so the entries can go through
  // the task alone.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (limiter.Entries() != 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(limiter.Entries(), 0u);
  // A purged address starts over with a full bucket: a hundred admitted, the next refused.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(limiter.Take("10.0.0.1").admitted) << i;
  EXPECT_FALSE(limiter.Take("10.0.0.1").admitted);
}

}  // namespace
}  // namespace serpiogate
