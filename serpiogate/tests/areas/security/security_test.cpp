// The soft lock's routes on the gateway's frame over a security section file in a temporary folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "area_fixture.h"
#include "areas/security/security_controller.h"
#include "areas/security/security_service.h"
#include "basekit/files.h"
#include "http_client.h"
#include "progtest/temp_folder.h"

namespace serpiogate {
namespace {

using security::SecurityController;
using testing::AreaFixture;

constexpr const char* kStored = R"({"softLock":false,"softLockPasswordHash":"5e884898da","tokens":["t-1"],"cloud":7})";

class SecurityAreaTest : public ::testing::Test {
 protected:
  SecurityAreaTest() { ::setenv(security::kFileVariable, file_.c_str(), 1); }
  ~SecurityAreaTest() override { ::unsetenv(security::kFileVariable); }

  std::string Stored() const { return folder_.Read("security.json"); }

  progtest::TempFolder folder_{"serpiogate_security"};
  const std::string file_ = folder_.Put("security.json", kStored);
  AreaFixture<SecurityController> area_{"security", "", ""};
};

using Exchange = testing::RouteCase;

constexpr std::string_view kMismatch = R"({"status":500,"msg":"hash mismatching"})";

TEST_F(SecurityAreaTest, ChangesNeedTheStoredHashExactly) {
  const Exchange exchanges[] = {
      {"GET", "/security/softlock", "", 200, R"({"Result":false})"},
      {"GET", "/v2/security/lock", "", 200, R"({"Value":false})"},
      {"PUT", "/v2/security/lock", R"({"Hash":"wrong","Lock":true})", 500, kMismatch},
      {"PUT", "/v2/security/lock", R"({"Hash":"5E884898DA","Lock":true})", 500, kMismatch},  // other letter case
      {"PUT", "/v2/security/lock", R"({"Lock":true})", 500, kMismatch},                      // no hash at all
      {"PUT", "/security/softlock", R"({"PasswordHash":"5e884898d","Status":true})", 500, kMismatch},
      {"POST", "/v2/security/lock", R"({"Hash":"5e884898da ","NextHash":"x"})", 500, kMismatch},
      {"GET", "/v2/security/lock", "", 200, R"({"Value":false})"},
  };
  testing::ExpectAnswers(area_, exchanges);
  EXPECT_EQ(Stored(), kStored) << "a refused change writes nothing";
}

TEST_F(SecurityAreaTest, LocksAndChangesThePasswordInBothForms) {
  const Exchange exchanges[] = {
      {"PUT", "/v2/security/lock", R"({"hash":"5e884898da","lock":true})", 200, ""},  // keys in any case
      {"GET", "/v2/security/lock", "", 200, R"({"Value":true})"},
      {"GET", "/security/softlock", "", 200, R"({"Result":true})"},
      {"PUT", "/security/softlock", R"({"PasswordHash":"5e884898da","Status":false})", 200, R"({"Result":true})"},
      {"GET", "/v2/security/lock", "", 200, R"({"Value":false})"},
      // The next hash is stored as sent; only it is accepted afterwards.
      {"PUT", "/security/softlock/password", R"({"CurrentHash":"5e884898da","NextHash":" Next\u00e9"})", 200,
       R"({"Result":true})"},
      {"PUT", "/v2/security/lock", R"({"Hash":"5e884898da","Lock":true})", 500, kMismatch},
      {"PUT", "/v2/security/lock", R"({"Hash":" Next\u00e9","Lock":true})", 200, ""},
      {"POST", "/v2/security/lock", R"({"Hash":" Next\u00e9","NextHash":""})", 200, ""},
      // The stored hash is empty now: an absent or empty hash is accepted.
      {"PUT", "/v2/security/lock", R"({"Lock":false})", 200, ""},
      {"PUT", "/v2/security/lock", R"({"Hash":"","Lock":true})", 200, ""},
      {"PUT", "/security/softlock", R"({"Status":false})", 200, R"({"Result":true})"},
  };
  testing::ExpectAnswers(area_, exchanges);
  // The three keys in their order, the tokens as read; the cloud's further key is lost at the first change.
  EXPECT_EQ(Stored(), R"({"softLock":false,"softLockPasswordHash":"","tokens":["t-1"]})");
  struct stat info {};
  ASSERT_EQ(::stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600) << "it holds the hash";
}

TEST_F(SecurityAreaTest, BodiesThatDoNotBindAnswer400AndChangeNothing) {
  struct Case {
    std::string method;
    std::string target;
    std::string body;
  };
  std::vector<Case> cases = {
      {"PUT", "/v2/security/lock", R"({"Hash":5,"Lock":true})"},
      {"PUT", "/v2/security/lock", R"({"Hash":"5e884898da","Lock":"yes"})"},
      {"POST", "/v2/security/lock", R"({"Hash":"5e884898da","NextHash":7})"},
      {"PUT", "/security/softlock", R"({"PasswordHash":"5e884898da","Status":"yes"})"},
      {"PUT", "/security/softlock/password", R"({"CurrentHash":1,"NextHash":""})"},
  };
  for (const char* target : {"/v2/security/lock", "/security/softlock", "/security/softlock/password"}) {
    for (const char* body : {"", "{", "[]"}) cases.push_back({"PUT", target, body});
  }
  for (const auto& c : cases) {
    const auto answer = area_.Serve(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, 400) << c.method << " " << c.target << " " << c.body;
    EXPECT_TRUE(answer.body.starts_with(R"({"status":400,"msg":")")) << answer.body;
  }
  EXPECT_EQ(Stored(), kStored);
}

TEST_F(SecurityAreaTest, AFileThatCannotBeReadFailsEveryRouteAndStaysAsItIs) {
  struct Case {
    std::string_view name;
    std::string_view text;  // what the file holds; empty: no file
  };
  const Case cases[] = {
      {"missing", ""},
      {"not JSON", "{\"softLock\":tru"},
      {"a key of the wrong type", R"({"softLock":"yes","softLockPasswordHash":""})"},
      {"not an object", "[]"},
  };
  const std::vector<std::array<std::string, 3>> requests = {
      {"GET", "/security/softlock", ""},
      {"GET", "/v2/security/lock", ""},
      {"PUT", "/v2/security/lock", R"({"Hash":"","Lock":false})"},
      {"POST", "/v2/security/lock", R"({"Hash":"","NextHash":""})"},
      {"PUT", "/security/softlock", R"({"PasswordHash":"","Status":false})"},
      {"PUT", "/security/softlock/password", R"({"CurrentHash":"","NextHash":""})"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file_);
    if (!c.text.empty()) folder_.Put("security.json", c.text);
    for (const auto& [method, target, body] : requests) {
      const auto answer = area_.Serve(method, target, body);
      EXPECT_EQ(answer.status, 500) << c.name << ": " << method << " " << target;
      EXPECT_TRUE(answer.body.starts_with(R"({"status":500,"msg":")")) << answer.body;
    }
    // Replaced by defaults it would open the lock with an empty hash.
    EXPECT_EQ(Stored(), c.text) << c.name;
  }
  std::filesystem::remove(file_);
  EXPECT_EQ(area_.Serve("GET", "/v2/security/lock").body,
            R"({"status":500,"msg":"open )" + file_ + R"(: no such file or directory"})");
}

TEST_F(SecurityAreaTest, TheFileIsLookedUpOnEveryRequest) {
  const std::string other = folder_.Put("other.json", R"({"softLock":true,"softLockPasswordHash":"h"})");
  EXPECT_EQ(area_.Serve("GET", "/v2/security/lock").body, R"({"Value":false})");
  ::setenv(security::kFileVariable, other.c_str(), 1);
  EXPECT_EQ(area_.Serve("GET", "/v2/security/lock").body, R"({"Value":true})");
  EXPECT_EQ(area_.Serve("PUT", "/v2/security/lock", R"({"Hash":"h","Lock":false})").status, 200);
  EXPECT_EQ(folder_.Read("other.json"), R"({"softLock":false,"softLockPasswordHash":"h","tokens":null})");
  ::setenv(security::kFileVariable, "", 1);
  EXPECT_EQ(security::SecurityFilePath(), "/etc/vantrel/configurations/security.json") << "empty: the default";
}

// A lock and a password change at once: each reads, changes one field and writes the whole file, so
// without one lock over the whole step one of them would be lost.
TEST_F(SecurityAreaTest, ConcurrentChangesAllLand) {
  const int port = area_.Port();
  for (int round = 0; round < 20; ++round) {
    folder_.Put("security.json", R"({"softLock":false,"softLockPasswordHash":"h0","tokens":null})");
    std::vector<std::jthread> requests;
    std::vector<int> statuses(4, 0);
    for (int i = 0; i < 4; ++i) {
      requests.emplace_back([&, i] {
        auto client = testing::HttpClient::Connect(port);
        if (!client) return;
        auto answer = i % 2 == 0 ? client->Request("PUT", "/v2/security/lock", R"({"Hash":"h0","Lock":true})")
                                 : client->Request("POST", "/v2/security/lock", R"({"Hash":"h0","NextHash":"h0"})");
        if (answer) statuses[i] = answer->status;
      });
    }
    requests.clear();
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 200})) << "round " << round;
    EXPECT_EQ(Stored(), R"({"softLock":true,"softLockPasswordHash":"h0","tokens":null})") << "round " << round;
  }
}

TEST_F(SecurityAreaTest, AFailedWriteLeavesTheOldFileWhole) {
  // In a child, so that the file size limit touches nothing else.
  const auto write_too_much = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 4096;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    security::SecurityService service;
    const auto changed = service.ChangePassword("5e884898da", std::string(100000, 'n'));
    const bool ok = !changed && changed.error().Text() == "write " + file_ + ": file too large" && Stored() == kStored;
    std::exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(write_too_much(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Stored(), kStored);
}

}  // namespace
}  // namespace serpiogate
