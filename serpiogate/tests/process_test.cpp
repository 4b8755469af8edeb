// The built gateway as a process on a free port, talked to over HTTP.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "basekit/format.h"
#include "basekit/process.h"
#include "http_client.h"
#include "progtest/port.h"

namespace serpiogate {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HttpClient;

// The gateway running in the background with its standard error captured.
class GatewayProcess {
 public:
  // `files`: the gateway's limit of open descriptors, or 0 for the test's own.
  GatewayProcess(std::vector<std::string> args, int port, rlim_t files = 0) : port_(port) {
    // Both ends carry O_CLOEXEC, so exec closes them in the gateway and only the copy that dup2
    // makes on descriptor 2 stays. That copy goes when the process ends, which lets the reader see
    // the end of the stream.
    int err[2];
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Set in the child, so the test keeps its own limit, and before exec, which carries it over
      // to the gateway.
      if (files > 0) {
        const rlimit limit{files, files};
        ::setrlimit(RLIMIT_NOFILE, &limit);
      }
      ::dup2(err[1], 2);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::setenv("AMPLIFIER_CONFIGURATION_FILE_PATH", "/nonexistent/amplifier.json", 1);
      std::vector<char*> argv;
      static std::string binary = SERPIOGATE_BINARY;
      argv.push_back(binary.data());
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(binary.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(err[1]);
    // The parent's write end had to be closed first: while it stayed open, the read loop in Wait
    // would not reach the end of the stream.
    err_ = err[0];
  }
  ~GatewayProcess() {
    // pid_ is -1 once Running or Wait has collected the process, and kill(-1) would signal every
    // process this user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(err_);
  }

  // Waits until the gateway answers HTTP; a freshly built program on a busy machine may take a
  // while. False at once when the gateway has ended.
  bool Ready() {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
      if (auto client = HttpClient::Connect(port_)) return true;
      // Checked after a failed connection, so that a gateway that ended at start does not cost the
      // full 30 seconds. Running also collects it and keeps its status for Wait.
      if (!Running()) return false;
      std::this_thread::sleep_for(25ms);
    }
    return false;
  }

  pid_t Pid() const { return pid_; }

  // With WNOHANG, waitpid gives 0 while the child lives and its pid once it has ended. A child can
  // be collected just once, so the status is stored and pid_ becomes -1, which sends later calls
  // down the first branch.
  bool Running() {
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, &status_, WNOHANG) != pid_) return true;
    pid_ = -1;
    return false;
  }

  // Waits for the process to end on its own; its exit status and what it wrote to standard error.
  std::pair<int, std::string> Wait() {
    // Starts from the status Running may have stored, since a process already collected cannot be
    // waited for again.
    int status = status_;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(err_, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
    // An end by signal has no exit status: a gateway that exits with 1 gives 1, one ended by an
    // unhandled SIGTERM gives -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
  }

  // Ends the gateway; what it wrote to standard error.
  std::string Stop() {
    ::kill(pid_, SIGTERM);
    return Wait().second;
  }

  // A connection to the gateway; the test ends with the error when there is none.
  HttpClient Client(const std::string& source = "127.0.0.1") {
    // Throws instead of using an ASSERT_ macro, which returns without a value and so does not
    // compile in a function that returns a client.
    auto client = HttpClient::Connect(port_, source);
    if (!client) throw std::runtime_error("cannot connect to the gateway: " + client.error().Text());
    return std::move(*client);
  }

 private:
  int port_;
  pid_t pid_ = -1;
  int status_ = 0;  // once it has ended
  int err_ = -1;
};

// Makes static folders for each test and starts gateways on them. The gateways are locals of the
// test bodies, so they have ended before the destructor removes the files they serve.
class ProcessTest : public ::testing::Test {
 protected:
  ProcessTest() {
    folder_ = fs::temp_directory_path() / ("serpiogate_process." + std::to_string(::getpid()));
    fs::create_directories(folder_ / "web");
    std::ofstream(folder_ / "web" / "index.html") << "<html>INDEX</html>";
    std::ofstream(folder_ / "web" / "style.css") << "body{}";
    fs::create_directories(folder_ / "shadowing");
    std::ofstream(folder_ / "shadowing" / "index.html") << "<html>OTHER INDEX</html>";
    std::ofstream(folder_ / "shadowing" / "swagger") << "A FILE NAMED SWAGGER";
  }
  ~ProcessTest() override { fs::remove_all(folder_); }

  // The gateway on a free port. A gateway that ends at start most likely lost its port to another
  // test between the choice and the bind: it is started again on another.
  std::unique_ptr<GatewayProcess> Start(const std::string& folder, bool swagger, bool debug = false,
                                        const std::vector<std::string>& more = {}, rlim_t files = 0) {
    std::unique_ptr<GatewayProcess> process;
    std::string ended;
    for (int attempt = 0; attempt < 3; ++attempt) {
      port_ = progtest::FreePort();
      std::vector<std::string> args = {"-port", std::to_string(port_), "-static", (folder_ / folder).string()};
      if (swagger) args.push_back("-swagger");
      if (debug) args.push_back("-debug");
      args.insert(args.end(), more.begin(), more.end());
      process = std::make_unique<GatewayProcess>(args, port_, files);
      if (process->Ready()) return process;
      // Still alive but unreachable for 30 seconds: another port would not help, so there is no
      // further attempt. Only a gateway that has ended goes round again, and its output is kept
      // for the failure message.
      if (process->Running()) break;
      ended = process->Wait().second;
    }
    // A non-fatal failure, as the function returns a value. The caller still gets a non-null
    // pointer, and Client() throws if the gateway cannot be reached.
    ADD_FAILURE() << "the gateway does not answer on port " << port_ << "; it wrote: " << ended;
    return process;
  }

  fs::path folder_;
  int port_ = 0;
};

TEST_F(ProcessTest, PrintsItsVersionAndRefusesUnknownOptions) {
  auto version = basekit::Run({SERPIOGATE_BINARY, "-v"});
  ASSERT_TRUE(version);
  EXPECT_EQ(version->exit_status, 0);
  EXPECT_EQ(version->out, "1.1.3\n");
  auto unknown = basekit::Run({SERPIOGATE_BINARY, "-nosuch"});
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->exit_status, 2);
  EXPECT_NE(unknown->err.find("flag provided but not defined: -nosuch"), std::string::npos) << unknown->err;
}

TEST_F(ProcessTest, AnswersPreflightsAndServesTheWebApplication) {
  auto gateway = Start("web", false);
  auto client = gateway->Client();
  auto preflight = client.Request("OPTIONS", "/dsp/INPUT/CHL001");
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, 204);
  EXPECT_EQ(preflight->body, "");
  EXPECT_EQ(preflight->Header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(preflight->Header("Access-Control-Allow-Methods"), "POST, OPTIONS, GET, PUT, DELETE");
  EXPECT_EQ(preflight->Header("Access-Control-Allow-Credentials"), "true");
  EXPECT_FALSE(preflight->Header("Access-Control-Allow-Headers").empty());

  struct Case {
    std::string method, target, body, type;
  };
  // A path without a file gets the index page with status 200, whatever the method. The encoded
  // dots must not climb out of the static folder, and they end at the index page too.
  const Case cases[] = {
      {"GET", "/", "<html>INDEX</html>", "text/html; charset=utf-8"},
      {"GET", "/style.css", "body{}", "text/css; charset=utf-8"},
      {"DELETE", "/style.css", "body{}", "text/css; charset=utf-8"},
      {"GET", "/some/page/of/the/app", "<html>INDEX</html>", "text/html; charset=utf-8"},
      {"PUT", "/no/such/route", "<html>INDEX</html>", "text/html; charset=utf-8"},
      {"GET", "/%2e%2e/%2e%2e/etc/passwd", "<html>INDEX</html>", "text/html; charset=utf-8"},
      // Without the option the API browser is not there: the index page instead.
      {"GET", "/swagger", "<html>INDEX</html>", "text/html; charset=utf-8"},
  };
  for (const auto& c : cases) {
    auto answer = client.Request(c.method, c.target);
    ASSERT_TRUE(answer) << c.target;
    EXPECT_EQ(answer->status, 200) << c.method << " " << c.target;
    EXPECT_EQ(answer->body, c.body) << c.method << " " << c.target;
    EXPECT_EQ(answer->Header("Content-Type"), c.type) << c.method << " " << c.target;
    EXPECT_EQ(answer->Header("Access-Control-Allow-Origin"), "*") << c.method << " " << c.target;
  }
}

TEST_F(ProcessTest, TheHundredAndFirstRequestInOneSecondIsRefused) {
  auto gateway = Start("web", false);
  auto client = gateway->Client("127.0.0.5");
  // Start just after a second begins, so that all 101 requests fall into it.
  const auto now = std::chrono::system_clock::now();
  // Reached at 10.3 s, this sleeps until 11.005 s and leaves 995 ms for the 101 requests. If they
  // ran over into the next second, the refill would let the last one through and the test would
  // fail.
  std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now) + 5ms);
  for (int i = 0; i < 100; ++i) {
    auto answer = client.Request("GET", "/style.css");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << "request " << i + 1;
  }
  auto refused = client.Request("GET", "/style.css");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 429);
  EXPECT_EQ(refused->body, R"({"status":429,"msg":"remaining time: 1000 milliseconds"})");
  EXPECT_EQ(refused->Header("Access-Control-Allow-Origin"), "*");
  // Another address has a bucket of its own; the next second refills this one.
  auto other = gateway->Client("127.0.0.6").Request("GET", "/style.css");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
  std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now()) + 5ms);
  auto refilled = client.Request("GET", "/style.css");
  ASSERT_TRUE(refilled);
  EXPECT_EQ(refilled->status, 200);
}

TEST_F(ProcessTest, ServesTheApiBrowserWhenAskedTo) {
  auto gateway = Start("web", true);
  auto client = gateway->Client();
  auto redirect = client.Request("GET", "/swagger");
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->status, 308);
  EXPECT_EQ(redirect->Header("Location"), "/swagger/index.html");

  auto page = client.Request("GET", "/swagger/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("swagger-ui-bundle.js"), std::string::npos);

  // The page names its document by a relative address, which resolves to /swagger/doc.json, the
  // one requested below.
  auto initializer = client.Request("GET", "/swagger/swagger-initializer.js");
  ASSERT_TRUE(initializer);
  EXPECT_NE(initializer->body.find(R"(url: "doc.json")"), std::string::npos);
  EXPECT_NE(initializer->body.find(R"(docExpansion: "none")"), std::string::npos);

  auto bundle = client.Request("GET", "/swagger/swagger-ui-bundle.js");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->status, 200);
  // The size tells the real script from the short index page, which the fallback would also serve
  // with status 200.
  EXPECT_GT(bundle->body.size(), 100000u);

  auto doc = client.Request("GET", "/swagger/doc.json");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->status, 200);
  EXPECT_EQ(doc->Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_NE(doc->body.find(R"("info":{"description":"REST API for Vantrel products","title":"Serpio")"), std::string::npos)
      << doc->body;

  auto missing = client.Request("GET", "/swagger/no-such-file.js");
  ASSERT_TRUE(missing);
  // Under /swagger/ a missing file is a 404, while an unknown path elsewhere gets the index page.
  EXPECT_EQ(missing->status, 404);
}

TEST_F(ProcessTest, AStaticFileShadowsTheRouteOfItsPath) {
  // With the API browser switched on and a file named swagger in the folder, both claim /swagger.
  // The file wins, with 200 in place of the redirect.
  auto gateway = Start("shadowing", true);
  auto answer = gateway->Client().Request("GET", "/swagger");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "A FILE NAMED SWAGGER");
}

TEST_F(ProcessTest, EndsWithAFatalLineWhenThePortIsTaken) {
  auto first = Start("web", false);
  // Built directly, since Start would pick a free port. Ready is not called either: the first
  // gateway would answer for the second.
  GatewayProcess second({"-port", std::to_string(port_), "-static", (folder_ / "web").string()}, port_);
  auto [status, err] = second.Wait();
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("Listening on :" + std::to_string(port_) + "..."), std::string::npos) << err;
  EXPECT_NE(err.find("listen tcp :" + std::to_string(port_) + ": bind: address already in use"), std::string::npos) << err;
  // This line comes from the configuration path set in the child, which does not exist. Gateways
  // in the other tests serve with the same path, so exit status 1 belongs to the failed bind.
  EXPECT_NE(err.find("cannot identify system platform : open /nonexistent/amplifier.json: no such file or directory"),
            std::string::npos)
      << err;
}

TEST_F(ProcessTest, LogsEveryRouteInDebugModeOnly) {
  auto debug = Start("web", true, true);
  const std::string debug_err = debug->Stop();
  EXPECT_NE(debug_err.find("route GET    /swagger/*any"), std::string::npos) << debug_err;
  // The same options without debug. The check for the Listening line shows that output was
  // captured, so the absence of routes means something.
  auto release = Start("web", true);
  const std::string release_err = release->Stop();
  EXPECT_EQ(release_err.find("route GET"), std::string::npos) << release_err;
  EXPECT_NE(release_err.find("Listening on :"), std::string::npos) << release_err;
}

// Requests the gateway refuses, answered, with the gateway serving the next connection.
TEST_F(ProcessTest, RefusesOversizedAndMalformedRequestsAndKeepsServing) {
  auto gateway = Start("web", false);
  const std::string body_route = "PUT /v2/dsp/output-configuration HTTP/1.1\r\nHost: x\r\n";
  struct Case {
    std::string name;
    std::string raw;
    int status;
    std::string body = {};  // expected when not empty
  };
  // 16777217 is one byte over the 16777216 allowed, and just one byte of that body is sent, so the
  // refusal has to come from the announced length.
  const Case cases[] = {
      {"a header field of 65,534 bytes", "GET / HTTP/1.1\r\nHost: x\r\nX: " + std::string(65534, 'a') + "\r\n\r\n", 431},
      {"a body over the limit", body_route + "Content-Length: 16777217\r\n\r\n{", 413,
       R"({"status":413,"msg":"the request body is larger than 16777216 bytes"})"},
      {"a malformed chunked body", body_route + "Transfer-Encoding: chunked\r\n\r\nnot a size\r\n{}\r\n0\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    // A new connection for each case, because the server closes it after a refusal, which
    // PeerClosed confirms below.
    auto client = gateway->Client();
    ASSERT_TRUE(client.SendRaw(c.raw)) << c.name;
    auto answer = client.ReadResponse();
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().Text();
    EXPECT_EQ(answer->status, c.status) << c.name;
    if (!c.body.empty()) {
      EXPECT_EQ(answer->body, c.body) << c.name;
    }
    EXPECT_TRUE(client.PeerClosed()) << c.name;
    ASSERT_TRUE(gateway->Running()) << c.name;
    auto next = gateway->Client().Request("GET", "/style.css");
    ASSERT_TRUE(next) << c.name << ": " << next.error().Text();
    EXPECT_EQ(next->body, "body{}") << c.name;
  }
}

// Threads of a process, from /proc.
int ThreadsOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // "Threads:" is 8 characters long, and stoi skips the white space after it, so a tab followed
    // by 12 gives 12.
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return -1;
}

TEST_F(ProcessTest, TwoThousandHeadersWithoutBodiesHoldNoWorkerAndTheGatewayServes) {
  constexpr int kConnections = 2000;
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  // The test asks for 2 * 2000 + 200 = 4200 descriptors. Raising the hard limit takes privileges,
  // so a lower one skips the test; only the soft limit is raised below.
  if (files.rlim_max < 2 * kConnections + 200) GTEST_SKIP() << "too few descriptors allowed: " << files.rlim_max;
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, 2 * kConnections + 200);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);  // the gateway inherits it

  auto gateway = Start("web", false, false, {"-workers", "8"});
  ASSERT_TRUE(gateway->Client().Request("GET", "/style.css"));
  const int idle_threads = ThreadsOf(gateway->Pid());
  ASSERT_GT(idle_threads, 0);
  std::vector<HttpClient> waiting;
  for (int i = 0; i < kConnections; ++i) {
    // A hundred a source address: each address has a bounded share of the connections.
    waiting.push_back(gateway->Client(basekit::Format("127.0.2.%d", 1 + i / 100)));
    ASSERT_TRUE(waiting.back().SendRaw("PUT /v2/dsp/output-configuration HTTP/1.1\r\nHost: x\r\nContent-Length: 20\r\n\r\n"));
  }
  // More requests than the 8 workers, from an address the waiting clients do not use. They could
  // not be answered if the waiting requests occupied the workers.
  for (int i = 0; i < 20; ++i) {
    auto answer = gateway->Client().Request("GET", "/style.css");
    ASSERT_TRUE(answer) << answer.error().Text();
    EXPECT_EQ(answer->body, "body{}");
  }
  const int threads = ThreadsOf(gateway->Pid());
  // Leaves room for 8 more threads than at idle, far below one for each waiting connection.
  EXPECT_LE(threads, idle_threads + 8) << "idle " << idle_threads;
  ASSERT_TRUE(gateway->Running());
}

// Out of descriptors, the gateway pauses accepting instead of retrying in a tight loop (one line in
// its log, not one every few milliseconds), and serves again once connections have gone.
TEST_F(ProcessTest, OutOfDescriptorsItPausesAndServesAgainOnceConnectionsGo) {
  // The limit of 64 applies to this gateway alone. The 100 connections held below exceed it, 50
  // from each of two addresses.
  auto gateway = Start("web", false, false, {}, 64);
  std::vector<HttpClient> held;
  for (int i = 0; i < 100; ++i) {
    auto client = HttpClient::Connect(port_, basekit::Format("127.0.3.%d", 1 + i / 50));
    ASSERT_TRUE(client) << client.error().Text();  // the kernel's backlog takes them all
    held.push_back(std::move(*client));
  }
  std::this_thread::sleep_for(1500ms);  // long enough for dozens of retries, were it retrying at once
  held.clear();
  bool served = false;
  for (int i = 0; i < 100 && !served; ++i) {
    auto client = HttpClient::Connect(port_);
    if (client) {
      auto answer = client->Request("GET", "/style.css");
      // Connecting alone proves nothing, since the kernel can take the connection into the
      // backlog; only an answer with 200 counts.
      served = answer && answer->status == 200;
    }
    if (!served) std::this_thread::sleep_for(100ms);
  }
  // Stopped before counting, so that the log is complete.
  const std::string log = gateway->Stop();
  EXPECT_TRUE(served) << log;
  std::size_t lines = 0;
  for (std::size_t at = log.find("accept error"); at != std::string::npos; at = log.find("accept error", at + 1)) ++lines;
  EXPECT_GE(lines, 1u) << log;
  EXPECT_LE(lines, 3u) << log;  // an episode or two as the backlog drains
}

}  // namespace
}  // namespace serpiogate
