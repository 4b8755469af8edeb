// The settings files and the outside clients: the getters' and setters' texts over a temporary
// configuration folder, the host-name check, and the notification client against a scripted hub on
// a manual clock.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "basekit/clock.h"
#include "fakegrpc/fake_server.h"
#include "handler.pb.h"
#include "progtest/temp_folder.h"
#include "src/clients/notificator.h"
#include "src/servers/hostname.h"
#include "src/settings/confmaster.h"

namespace netkeeperd {
namespace {

// Log lines of several tasks, read by the test.
class Lines {
 public:
  // Lines are joined into one text, so a search runs over the whole log at once.
  void Add(std::string_view line) {
    std::lock_guard lock(mutex_);
    text_ += line;
  }
  std::string Text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  // Takes no lock itself, since Text() already does and std::mutex must not be locked twice by one
  // thread. It counts matches, not lines, and overlapping ones too: "aa" is found twice in "aaa".
  int Count(std::string_view part) const {
    const std::string text = Text();
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

TEST(ConfMaster, GettersSettersAndMissingFiles) {
  progtest::TempFolder folder("netkeeper_settings");
  folder.Put("amplifier.json", R"({"serial":5})");
  folder.Put("ethernet.json", R"({"method":"dhcp"})");
  folder.Put("wifi.json", R"({"ap-name":"X-1","ap-pwd":"secret-9","prefix":5})");
  Lines lines;
  basekit::Logger log(basekit::LogStyle::kLeveled, [&](std::string_view line) { lines.Add(line); });
  // Returns the object and a status side by side. The status tests true on success, and the object
  // is usable even when it does not, as the second half of this test shows.
  auto [conf, error] = settings::ConfMaster::Return(folder.Root(), log);
  ASSERT_TRUE(error) << error.error().Text();

  // This getter has no error to return, so the number 5 in place of a text gives an empty string.
  EXPECT_EQ(conf->GetSerialNumber(), "");  // not text
  EXPECT_EQ(conf->GetWifiApName().value(), "X-1");
  EXPECT_EQ(conf->GetWifiApPwd().value(), "secret-9");
  // The field is there but holds a number; that is reported with the same words as a missing
  // field.
  auto prefix = conf->GetWifiApPrefix();
  ASSERT_FALSE(prefix);
  EXPECT_EQ(prefix.error().Text(), "cannot read AP-prefix, cannot find field \"prefix\" in " + folder.Root());
  EXPECT_EQ(lines.Count("[ERROR] cannot read AP-prefix"), 1);

  // The setter changes existing keys only. wifi.json has no "power", so the call fails and the
  // file must stay the same byte for byte.
  const std::string before = folder.Read("wifi.json");
  auto power = conf->SetWifiPower(true);
  ASSERT_FALSE(power);
  EXPECT_EQ(power.error().Text(), "cannot find key 'power' in  wifi configuration structure");
  EXPECT_EQ(folder.Read("wifi.json"), before);
  ASSERT_TRUE(conf->SetApName("X-2"));
  // The rewrite keeps the order of the keys and the values of the others, including the 5 that its
  // getter refuses.
  EXPECT_EQ(folder.Read("wifi.json"), R"({"ap-name":"X-2","ap-pwd":"secret-9","prefix":5})");
  struct stat status {};
  ASSERT_EQ(::stat(folder.PathOf("wifi.json").c_str(), &status), 0);
  // The mask drops the file type bits. The rewritten file holds the access point's password, so
  // only its owner may read or write it.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(lines.Text().find("secret-9"), std::string::npos);

  // Without ethernet.json the writers after it are absent, and their operations say so.
  progtest::TempFolder partial("netkeeper_settings");
  partial.Put("amplifier.json", R"({"serial":"A1"})");
  partial.Put("wifi.json", R"({"power":false})");
  // The files are opened in order and opening stops at the first one missing: amplifier.json is
  // read, ethernet.json is not found, and wifi.json is never reached.
  auto [half, missing] = settings::ConfMaster::Return(partial.Root(), log);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "writer init error , file " + partial.Root() + "/ethernet.json not exist");
  EXPECT_EQ(half->GetSerialNumber(), "A1");
  // wifi.json exists and has the key "power", yet the call fails because its writer was not
  // created.
  EXPECT_EQ(half->SetWifiPower(true).error().Text(), "settings file " + partial.Root() + "/wifi.json is not available");
  EXPECT_EQ(half->SetEthMethod("dhcp").error().Text(),
            "settings file " + partial.Root() + "/ethernet.json is not available");
  EXPECT_EQ(partial.Read("wifi.json"), R"({"power":false})");
}

TEST(Hostname, TheCheck) {
  struct Case {
    std::string name;
    std::string error;  // empty: valid
  };
  // The last two rows fix how a bad character is quoted: "é" is two bytes in UTF-8 and appears
  // whole, while the byte 0xff, which is not valid UTF-8, appears as the replacement character
  // U+FFFD.
  const Case cases[] = {
      {"Amp-01", ""},
      {"amp", ""},
      {"0", ""},
      {"", "hostname is not valid (empty)"},
      {"-amp", "hostname is not valid (cannot start with '-')"},
      {"amp.local", "hostname is not valid (invalid character '.')"},
      {"AMP_1", "hostname is not valid (invalid character '_')"},
      {"amp 1", "hostname is not valid (invalid character ' ')"},
      {"ampé", "hostname is not valid (invalid character 'é')"},
      {"amp\xff", "hostname is not valid (invalid character '\xEF\xBF\xBD')"},
  };
  for (const auto& c : cases) {
    auto checked = servers::IsValidHostname(c.name);
    // Checked in both directions: a row with an error must fail and a row without one must pass.
    // The text is compared only after a failure, when there is one.
    EXPECT_EQ(checked.has_value(), c.error.empty()) << c.name;
    if (!checked) {
      EXPECT_EQ(checked.error().Text(), c.error) << c.name;
    }
  }
}

TEST(Notificator, OffersResetsWithoutWaitingAndReopens) {
  constexpr const char* kOpen = "/protofiles.NotificationService/OpenNotificationStream";
  fakegrpc::FakeServer hub;
  Lines lines;
  basekit::Logger log(basekit::LogStyle::kLeveled, [&](std::string_view line) { lines.Add(line); });
  basekit::ManualClock clock;
  clients::ResetQueue services;
  clients::ResetQueue technologies;
  // Declared after the queues, the log and the clock it is given, so it is destroyed before them.
  clients::Notificator notificator(hub.Address(), services, technologies, log, clock);
  notificator.Incoming();
  // Incoming returns without waiting for the stream, so the test waits before it pushes anything.
  ASSERT_TRUE(hub.WaitForStreams(kOpen, 1));
  const auto notice = [](const std::string& type, const std::string& subsystem, const std::string& value) {
    protofiles::Notification n;
    n.set_messagetype(type);
    n.set_subsystem(subsystem);
    n.set_value(value);
    return n;
  };

  // Resets are offered to both queues without waiting: nobody ever takes from the service queue, and
  // the taker on the technology queue still gets one reset after another. One from "microcontroller"
  // (another case) is never offered.
  std::vector<std::string> taken;
  std::mutex taken_mutex;
  std::jthread taker([&](std::stop_token stop) {
    // Stops after two resets, so the further ones pushed by the loop below cannot lengthen the
    // list.
    for (int i = 0; i < 2; ++i) {
      auto got = technologies.Receive(stop);
      if (!got) return;
      std::lock_guard lock(taken_mutex);
      taken.push_back(got->value());
    }
  });
  const auto count = [&] {
    std::lock_guard lock(taken_mutex);
    return taken.size();
  };
  // A reset offered while the taker is not waiting is lost, so pushing is repeated until two have
  // arrived, for about 5 s at most. The other two notices carry values of their own, so one that
  // slipped through would show up in the list.
  for (int i = 0; i < 500 && count() < 2; ++i) {
    hub.Push(kOpen, notice("Reset", "microcontroller", "other case"));
    hub.Push(kOpen, notice("Power", "MICROCONTROLLER", "other type"));
    hub.Push(kOpen, notice("Reset", "MICROCONTROLLER", "reset"));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The stop frees a taker that is still waiting because fewer than two resets came. After the
  // join the list can be read without the mutex.
  taker.request_stop();
  taker.join();
  EXPECT_EQ(taken, (std::vector<std::string>{"reset", "reset"}));

  // The hub ends the stream and refuses new ones: the reopen comes at once, with no time passing;
  // after that failed open the next waits 2 s.
  const int opens = hub.CallCount(kOpen);
  // Set before the stream ends: the reopen follows at once and would otherwise succeed.
  hub.Fail(kOpen, grpc::StatusCode::UNAVAILABLE, "down");
  hub.EndStreams(kOpen);
  ASSERT_TRUE(hub.WaitForCalls(kOpen, opens + 1));
  // Waits in real time, up to 30 s, until the client sleeps on the manual clock. Advancing earlier
  // would move the clock before the 2 s wait has begun, and the client would sleep on.
  for (int i = 0; i < 3000 && clock.Sleepers() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(clock.Sleepers(), 1u) << lines.Text();
  EXPECT_EQ(lines.Count("notification stream closed by the server (EOF)"), 1);
  EXPECT_EQ(lines.Count("cannot open notification stream : "), 1);
  EXPECT_EQ(lines.Count("retrying to open notification stream in 2 seconds ..."), 1);
  // While the clock stands still there is only the one failed reopen, so the next call can be put
  // down to the advance.
  EXPECT_EQ(hub.CallCount(kOpen), opens + 1);
  clock.Advance(std::chrono::seconds(2));
  EXPECT_TRUE(hub.WaitForCalls(kOpen, opens + 2));
  notificator.Stop();
}

}  // namespace
}  // namespace netkeeperd
