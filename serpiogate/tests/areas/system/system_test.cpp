// The system area's routes on the gateway's frame, against the built configuration hub and the
// stand-in programs over a temporary root.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "area_fixture.h"
#include "areas/system/system_controller.h"
#include "areas/system/system_service.h"
#include "fakegrpc/fake_server.h"
#include "handler.pb.h"
#include "http_client.h"
#include "system_board.h"

namespace serpiogate {
namespace {

using system::SystemController;
using testing::AreaFixture;
using testing::SystemBoard;

class SystemAreaTest : public ::testing::Test {
 protected:
  // The hub has to run before an area is given its address. A fatal failure here makes gtest skip
  // the test body, so no test goes on without a hub.
  void SetUp() override { ASSERT_TRUE(board_.StartHub()); }

  // Built at the first call and not with the fixture, because HubAddress() is wanted after SetUp
  // has started the hub. Later calls return the same area, so a test can change a board file
  // between two requests and see the running area pick it up.
  AreaFixture<SystemController>& Area() {
    if (!area_) area_ = std::make_unique<AreaFixture<SystemController>>("system", "NOTIFICATION", board_.HubAddress(), board_.Board());
    return *area_;
  }

  // Declared before area_ and therefore destroyed after it: the area never outlives the hub and
  // the folder it works on.
  SystemBoard board_;
  std::unique_ptr<AreaFixture<SystemController>> area_;
};

using testing::ExpectAnswers;
using Exchange = testing::RouteCase;

// The exchanges build on each other: each GET reads what the PUT before it left. A value written
// through /system/ntp is read through /v2/system/ntp and the other way round, as both prefixes
// share one file. The body's key is accepted as "Value" and as "value".
TEST_F(SystemAreaTest, ReadsAndSetsTheNtpServers) {
  const Exchange exchanges[] = {
      // The distribution's file has the line commented out: the default servers.
      {"GET", "/system/ntp", "", 200, R"({"Value":""})"},
      {"PUT", "/system/ntp", R"({"Value":"ntp1.example.org 10.0.0.1"})", 200, ""},
      {"GET", "/v2/system/ntp", "", 200, R"({"Value":"ntp1.example.org 10.0.0.1"})"},
      {"PUT", "/v2/system/ntp", R"({"value":"ntp2.example.org"})", 200, ""},
      {"GET", "/system/ntp", "", 200, R"({"Value":"ntp2.example.org"})"},
      // A control character would add a line of its own to the file: refused, nothing written.
      {"PUT", "/system/ntp", R"({"Value":"a\nFallbackNTP=evil.example.org"})", 400,
       R"({"status":400,"msg":"invalid NTP servers: a line break or another control character"})"},
      {"PUT", "/v2/system/ntp", R"({"Value":"a\tb"})", 400,
       R"({"status":400,"msg":"invalid NTP servers: a line break or another control character"})"},
      {"PUT", "/system/ntp", R"({"Value":7})", 400,
       R"({"status":400,"msg":"json: cannot unmarshal number into field Value of type string"})"},
      {"GET", "/system/ntp", "", 200, R"({"Value":"ntp2.example.org"})"},
  };
  // The last row of the table still reads ntp2.example.org, which shows that the three 400 answers
  // before it changed nothing.
  ExpectAnswers(Area(), exchanges);
  // The whole file is compared, so a second NTP= line, a leftover commented one or a line feed at
  // the end would fail here.
  EXPECT_EQ(board_.Read("timesyncd.conf"), "[Time]\nNTP=ntp2.example.org");

  // An empty text is a valid value, unlike one with control characters: the key stays in the file
  // with nothing after it.
  ExpectAnswers(Area(), std::vector<Exchange>{{"PUT", "/system/ntp", R"({"Value":""})", 200, ""}});
  EXPECT_EQ(board_.Read("timesyncd.conf"), "[Time]\nNTP=") << "an empty value: the default servers";
  // The struct keyword is needed, since stat is also the name of the function called below.
  struct stat info {};
  ASSERT_EQ(::stat(board_.Path("timesyncd.conf").c_str(), &info), 0);
  // The mask can only be read by setting it, so the lambda sets 0 and puts the old mask back at
  // once. With a mask of 022 the expected mode is 0644, with 077 it is 0600.
  EXPECT_EQ(info.st_mode & 0777, 0644 & ~[] { const mode_t m = ::umask(0); ::umask(m); return m; }());

  // The line must begin with "NTP=": an indented one does not count.
  board_.Put("timesyncd.conf", "[Time]\n NTP=indented\nNTP=pool.example.org\n");
  // The answer comes from the third line of the new file. It also shows that the file is read
  // again for the request and that the value set earlier is not remembered.
  ExpectAnswers(Area(), std::vector<Exchange>{{"GET", "/system/ntp", "", 200, R"({"Value":"pool.example.org"})"}});
}

// PUT compares the name with the list of zones, while GET looks for a name with a slash in the
// program's status text. UTC is on the list, so setting it answers 200, yet reading it back gives
// "unknown".
TEST_F(SystemAreaTest, ListsReadsAndSetsTheTimeZone) {
  // Europe/Rome is set and read before UTC, so the last "unknown" is a change from a known zone
  // and not just the starting state seen again.
  const Exchange exchanges[] = {
      {"GET", "/v2/system/timezones", "", 200,
       R"({"Value":["America/New_York","Asia/Tokyo","Europe/London","Europe/Rome","UTC"]})"},
      // UTC has no area: its name holds no '/'.
      {"GET", "/v2/system/timezone", "", 200, R"({"Value":"unknown"})"},
      {"PUT", "/v2/system/timezone", R"({"Value":"Mars/Olympus_Mons"})", 400,
       R"({"status":400,"msg":"unknown time zone \"Mars/Olympus_Mons\""})"},
      {"PUT", "/v2/system/timezone", R"({"Value":"Europe/Rome"})", 200, ""},
      {"GET", "/v2/system/timezone", "", 200, R"({"Value":"Europe/Rome"})"},
      {"PUT", "/v2/system/timezone", R"({"Value":"UTC"})", 200, ""},
      {"GET", "/v2/system/timezone", "", 200, R"({"Value":"unknown"})"},
  };
  ExpectAnswers(Area(), exchanges);
  const std::string runs = board_.StandinRuns();
  EXPECT_EQ(runs.find("set-timezone Mars"), std::string::npos) << "a zone outside the list runs nothing:\n" << runs;
  EXPECT_NE(runs.find("timedatectl set-timezone Europe/Rome\n"), std::string::npos) << runs;
}

// The uptime is the first number of the file, in seconds, answered in hours with two decimals. The
// second number is not used.
TEST_F(SystemAreaTest, ReadsTheClockAndTheUptime) {
  ExpectAnswers(Area(), std::vector<Exchange>{{"GET", "/system/uptime", "", 200, R"({"Value":3.43})"},
                                             {"GET", "/v2/system/uptime", "", 200, R"({"Value":3.43})"}});
  // 59.99 / 3600 is 0.0167, answered as 0.02: the value is rounded, as cutting it off would give
  // 0.01.
  board_.Put("uptime", "59.99 1.00\n");
  ExpectAnswers(Area(), std::vector<Exchange>{{"GET", "/system/uptime", "", 200, R"({"Value":0.02})"}});
  // A text that is not a number answers 500 with the word quoted in the message, without the line
  // feed that follows it in the file.
  board_.Put("uptime", "soon\n");
  ExpectAnswers(Area(), std::vector<Exchange>{{"GET", "/system/uptime", "", 500,
                                              R"({"status":500,"msg":"strconv.ParseFloat: parsing \"soon\": invalid syntax"})"}});

  // The time differs from run to run, so only its shape is checked. The frame around the value
  // takes 12 characters; a body longer than 20 therefore holds at least 9 characters of time.
  for (const char* target : {"/system/time", "/v2/system/time"}) {
    const auto answer = Area().Serve("GET", target);
    EXPECT_EQ(answer.status, 200) << target;
    EXPECT_TRUE(answer.body.starts_with(R"({"Value":")") && answer.body.size() > 20) << answer.body;
    // Inside a JSON string a line feed is written as a backslash and an n, so the search is for
    // these two characters.
    EXPECT_EQ(answer.body.find("\\n"), std::string::npos) << "line feeds are removed: " << answer.body;
  }
}

TEST_F(SystemAreaTest, AFailingProgramOrFileAnswers500WithItsText) {
  // The paths are handed over when an area is built, so this test changes a copy of them and
  // builds an area of its own instead of using Area(). /bin/false prints nothing and exits with 1,
  // which gives the text "exit status 1".
  BoardPaths broken = board_.Board();
  broken.date = "/bin/false";
  broken.timedatectl = "/bin/false";
  broken.ntp = board_.Path("no-such.conf");
  broken.uptime = board_.Path("no-such-uptime");
  AreaFixture<SystemController> area("system", "NOTIFICATION", board_.HubAddress(), broken);
  // UTC is a zone the working board accepts, so the 500 in the last row comes from the program and
  // not from the check of the name, which would answer 400.
  const Exchange exchanges[] = {
      {"GET", "/system/time", "", 500, R"({"status":500,"msg":"exit status 1"})"},
      {"GET", "/v2/system/timezones", "", 500, R"({"status":500,"msg":"exit status 1"})"},
      {"GET", "/v2/system/timezone", "", 500, R"({"status":500,"msg":"exit status 1"})"},
      {"PUT", "/v2/system/timezone", R"({"Value":"UTC"})", 500, R"({"status":500,"msg":"exit status 1"})"},
  };
  ExpectAnswers(area, exchanges);
  // The message holds the path inside the temporary root, so the expected text is put together
  // from the same field the area was given.
  EXPECT_EQ(area.Serve("GET", "/system/ntp").body,
            R"({"status":500,"msg":"open )" + broken.ntp + R"(: no such file or directory"})");
  EXPECT_EQ(area.Serve("GET", "/system/uptime").body,
            R"({"status":500,"msg":"open )" + broken.uptime + R"(: no such file or directory"})");
}

TEST_F(SystemAreaTest, TheConfigurationHoldsNothingThatUnlocks) {
  for (const char* target : {"/system/configuration", "/v2/system/configuration"}) {
    const auto answer = Area().Serve("GET", target);
    // This ends the whole test: if the first prefix fails, the second is not tried.
    ASSERT_EQ(answer.status, 200) << target;
    // The hub's composite, keys sorted, with the soft lock's hash and tokens emptied.
    EXPECT_EQ(answer.body,
              R"({"amplifier":{"channels":4,"platform":"rpi4"},)"
              R"("security":{"softLock":true,"softLockPasswordHash":"","tokens":[]}})")
        << target;
    // The comparison above covers these two as well; as separate checks they name the secret that
    // came through when they fail.
    EXPECT_EQ(answer.body.find("5e884898da"), std::string::npos);
    EXPECT_EQ(answer.body.find("t-1"), std::string::npos);
  }
}

// The hash becomes an empty text and a list of tokens an empty list, but tokens that are null stay
// null. Only the members of "security" are touched: "tokens" under "wifi" stays, and a null
// "security", an empty object or a document that is a list passes through unchanged.
TEST(SystemCompositeTest, EmptiesOnlyTheUnlockSecrets) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // In the first case "other" moves to the front because nlohmann::json keeps the keys of an
  // object sorted, not because the function reorders anything.
  const Case cases[] = {
      {R"({"security":{"softLock":false,"softLockPasswordHash":"ab","tokens":["x"],"other":"kept"}})",
       R"({"security":{"other":"kept","softLock":false,"softLockPasswordHash":"","tokens":[]}})"},
      {R"({"security":{"softLock":true,"softLockPasswordHash":"ab","tokens":null}})",
       R"({"security":{"softLock":true,"softLockPasswordHash":"","tokens":null}})"},
      {R"({"security":null,"wifi":{"tokens":["stays"]}})", R"({"security":null,"wifi":{"tokens":["stays"]}})"},
      {R"({})", R"({})"},
      {R"([1,2])", R"([1,2])"},
  };
  for (const auto& c : cases) {
    auto value = nlohmann::json::parse(c.in);
    // The value is changed in place, so each case parses a fresh one.
    system::WithoutUnlockSecrets(value);
    EXPECT_EQ(value.dump(), c.out) << c.in;
  }
}

// This needs a scripted hub in place of the built one, to make it answer with an empty message.
TEST(SystemHubTest, AnEmptyCompositeOrAHubThatIsGoneAnswers500) {
  fakegrpc::FakeServer hub;
  // No field is set, so the call itself succeeds but carries no JSON. That must end as a 500 and
  // not as a 200 with an empty body.
  protofiles::JsonData empty;
  hub.Reply("/protofiles.NotificationService/GetConfiguration", empty);
  AreaFixture<SystemController> area("system", "NOTIFICATION", hub.Address());
  const auto answer = area.Serve("GET", "/system/configuration");
  EXPECT_EQ(answer.status, 500);
  // Only the start of the answer is fixed here; the wording of the message is left open.
  EXPECT_TRUE(answer.body.starts_with(R"({"status":500,"msg":")")) << answer.body;
  testing::ExpectUnavailable<SystemController>("system", "NOTIFICATION", "GET", "/v2/system/configuration");
}

TEST_F(SystemAreaTest, DownloadsFilesOfTheDataPartitionOnly) {
  struct Case {
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string body;
    std::string disposition;
  };
  // The path is taken relative to the data folder, with or without a leading slash: log/mem.dump
  // and /log/mem.dump name the same file.
  const std::string kDownload = "/system/fs/download?path=";
  // Dots are judged by where the path ends. log/../log/./mem.dump comes back to log/mem.dump and
  // is served; log/../../secret ends one level above the folder and answers 400, and %2e%2e counts
  // as two dots. A range includes both its ends, so bytes=2-4 of 0123456789 is the three bytes 234
  // with status 206.
  const Case cases[] = {
      {kDownload + "log/mem.dump", {}, 200, "0123456789", R"(attachment; filename="mem.dump")"},
      {"/v2/system/fs/download?path=/log/mem.dump", {}, 200, "0123456789", R"(attachment; filename="mem.dump")"},
      {kDownload + "log/../log/./mem.dump", {}, 200, "0123456789", R"(attachment; filename="mem.dump")"},
      {kDownload + "%C3%A9t%C3%A9.txt", {}, 200, "summer", "attachment; filename*=utf-8''%C3%A9t%C3%A9.txt"},
      {kDownload + "log/mem.dump", {{"Range", "bytes=2-4"}}, 206, "234", R"(attachment; filename="mem.dump")"},
      {kDownload + "../secret", {}, 400, "", ""},
      {kDownload + "%2e%2e/secret", {}, 400, "", ""},
      {kDownload + "log/../../secret", {}, 400, "", ""},
      {kDownload + "out", {}, 400, "", ""},  // a link leading out
      {kDownload + "log", {}, 400, "", ""},  // a folder
      {kDownload, {}, 400, "", ""},
      {"/system/fs/download", {}, 400, "", ""},
      {kDownload + "log/missing", {}, 400, "", ""},
  };
  // This test goes through an HTTP client on the area's port, because it has to send a Range
  // header and read a response header. One client serves the whole table, so a refused path must
  // not keep the next request from being answered.
  auto client = testing::HttpClient::Connect(Area().Port());
  ASSERT_TRUE(client);
  for (const auto& c : cases) {
    auto answer = client->Request("GET", c.target, "", c.headers);
    ASSERT_TRUE(answer) << c.target;
    EXPECT_EQ(answer->status, c.status) << c.target;
    // A refused download has an empty body here, unlike the JSON errors of the other routes.
    EXPECT_EQ(answer->body, c.body) << c.target;
    EXPECT_EQ(answer->Header("Content-Disposition"), c.disposition) << c.target;
  }
}

TEST(AttachmentTest, QuotesPlainNamesAndEncodesTheRest) {
  EXPECT_EQ(system::AttachmentOf("mem.dump"), R"(attachment; filename="mem.dump")");
  // Quotes and backslashes are each put behind a backslash, and the name stays in the quoted form
  // with its space as it is.
  EXPECT_EQ(system::AttachmentOf(R"(a "b"\c)"), R"(attachment; filename="a \"b\"\\c")");
  // The three bytes are one character outside ASCII. It moves the whole name to the encoded form,
  // so here the space becomes %20 too.
  EXPECT_EQ(system::AttachmentOf("a b\xe2\x82\xac"), "attachment; filename*=utf-8''a%20b%E2%82%AC");
  // The literal is "tab", a tab character and "here". A control character forces the encoded form
  // although it is ASCII.
  EXPECT_EQ(system::AttachmentOf("tab\there"), "attachment; filename*=utf-8''tab%09here");
}

TEST(SystemTextsTest, ReadsTheZoneTheServersAndTheUptime) {
  // The zone ends before the space, so the bracket with its offset is not part of it.
  EXPECT_EQ(system::TimezoneOfStatus("  Local time: x\n       Time zone: Europe/Rome (CET, +0100)\n"), "Europe/Rome");
  EXPECT_EQ(system::TimezoneOfStatus("Time zone: UTC (UTC, +0000)"), "unknown");
  // The label is matched in any letter case. "n/a" holds a slash and so counts as a zone, which
  // replaces Asia/Tokyo from the line before.
  EXPECT_EQ(system::TimezoneOfStatus("TIME ZONE: Asia/Tokyo\nTime zone: n/a\n"), "n/a") << "the last line that yields";
  EXPECT_EQ(system::TimezoneOfStatus(""), "unknown");
  // Neither line begins with "NTP=": one starts with '#', the other with a space.
  EXPECT_EQ(system::NtpOfSettings("#NTP=x\n NTP=y\n"), "");
  EXPECT_EQ(system::NtpOfSettings("NTP=a b\nNTP=c"), "a b") << "the first line";
  // 7200 / 3600 is 2 hours. An empty text yields no value at all, which is not the same as an
  // uptime of 0.
  EXPECT_EQ(*system::HoursOfUptime("7200 1"), 2.0f);
  EXPECT_FALSE(system::HoursOfUptime(""));
}

TEST_F(SystemAreaTest, RebootAnswersAtOnceAndRunsTheProgramLater) {
  ExpectAnswers(Area(), std::vector<Exchange>{{"GET", "/v2/system/reboot", "", 200, ""}});
  EXPECT_TRUE(testing::WaitUntil([&] { return board_.StandinRuns().find("umount-and-reboot.sh") != std::string::npos; },
                                 std::chrono::seconds(15)))
      << board_.StandinRuns();
}

TEST(SystemRebootTest, TheBoardsOwnProgramIsRefusedUnderTestAndAPendingRebootStopsWithTheArea) {
  // Declared outside the block below, so the hub outlives the area and can still be asked for its
  // calls afterwards.
  fakegrpc::FakeServer hub;
  // The guard of the whole test program refuses the board's program: nothing runs, nothing breaks.
  {
    AreaFixture<SystemController> area("system", "NOTIFICATION", hub.Address(), BoardPaths{});
    EXPECT_EQ(area.Serve("GET", "/system/reboot").status, 200);
    // The area goes at the end of this block, so the test waits for the broadcast first; otherwise
    // the checks below could run without it.
    ASSERT_TRUE(hub.WaitForCalls("/protofiles.NotificationService/BroadcastNotification", 1));
  }  // the area goes before the 2 s are out: the waiting task is stopped, not left behind
  // Read after the area is gone, so a second notification sent while it stopped would be counted
  // as well.
  const auto sent = hub.Requests<protofiles::Notification>("/protofiles.NotificationService/BroadcastNotification");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].ShortDebugString(),
            R"(MessageType: "notification" Path: "reboot" ValueType: "bool" Value: "true" Subsystem: "system" Priority: HIGH)");
}

}  // namespace
}  // namespace serpiogate
