// The hub without gRPC: sections followed through the folder watch, change notifications, the
// fan-out to subscribers, the keep-alive, the blob and the subscriber ids.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "basekit/files.h"
#include "handler.pb.h"
#include "src/hub.h"
#include "temp_folder.h"
#include "test_log.h"

namespace confhub {
namespace {

using namespace std::chrono_literals;
using protofiles::Notification;
using testing::CapturedLog;
using testing::ReadWhole;
using testing::TempFolder;
using testing::WriteByRename;
using testing::WriteInPlace;

// The array is zeroed and gethostname() gets one byte less than its size, so the name ends in a
// null byte even at full length.
std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// "path|type|value" of a notification.
std::string Brief(const Notification& n) { return n.path() + "|" + n.valuetype() + "|" + n.value(); }

// Keeps what it is given until a test asks for it. Deliver() may run on a thread of the hub while
// the test waits in Take(), so mutex_ guards every access to received_.
class RecordingSubscriber : public Subscriber {
 public:
  void Deliver(std::shared_ptr<const Notification> notification) override {
    {
      std::lock_guard lock(mutex_);
      received_.push_back(*notification);
    }
    // Signalled after the lock is released, so that a woken Take() does not run straight into a
    // mutex that is still held.
    changed_.notify_all();
  }

  // The first `count` notifications received, waiting up to 10 s for them; fewer when they do not come.
  std::vector<Notification> Take(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before the first wait, so notifications that came earlier are taken
    // without delay.
    changed_.wait_for(lock, 10s, [&] { return received_.size() >= count; });
    // After a timeout fewer than `count` may be there. The minimum keeps the range valid, and the
    // caller sees the shortfall in the size of the result.
    std::vector<Notification> taken(received_.begin(), received_.begin() + std::min(count, received_.size()));
    // What is returned is also removed, so each call goes on where the last one stopped, and
    // Count() tells only what nobody has taken yet.
    received_.erase(received_.begin(), received_.begin() + static_cast<long>(taken.size()));
    return taken;
  }

  // The briefs of the next `count`, with the host name and its dot taken off the paths.
  std::vector<std::string> TakeBriefs(std::size_t count) {
    std::vector<std::string> briefs;
    const std::string prefix = HostName() + ".";
    for (const Notification& n : Take(count)) {
      std::string brief = Brief(n);
      // A barrier's path is the host name and its dot alone, so its brief shrinks to "||". A ping
      // has no such prefix and keeps its path.
      if (brief.starts_with(prefix)) brief.erase(0, prefix.size());
      briefs.push_back(brief);
    }
    return briefs;
  }

  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return received_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Notification> received_;
};

// Each test gets its own folder, log and hub. The members are destroyed in reverse order, so the
// hub goes before the log it writes to and the folder it watches; keep hub_ declared after both.
class HubTest : public ::testing::Test {
 protected:
  // The folder has to exist before the test body, because tests write their sections first and
  // start the hub afterwards.
  void SetUp() override { std::filesystem::create_directory(Conf()); }

  std::string Conf() const { return folder_.PathOf("configurations"); }
  std::string Section(const std::string& name) const { return Conf() + "/" + name + ".json"; }

  // Starts the hub over the sections written so far, with one subscriber.
  void StartHub(std::chrono::milliseconds keep_alive = std::chrono::hours(1)) {
    hub_ = std::make_unique<NotificationServiceStruct>(
        HubSettings{.folder = Conf(), .blob = folder_.PathOf("blob"), .composite = folder_.PathOf("configuration.json"),
                    .keep_alive = keep_alive},
        log_.Logger());
    ASSERT_TRUE(hub_->Start());
    subscriber_ = std::make_shared<RecordingSubscriber>();
    hub_->Register("one", subscriber_);
  }

  // For states that nothing signals, such as the content of a file. It polls every millisecond and
  // gives up after 10 s with false, so a failure ends the test instead of hanging it.
  template <class Condition>
  static bool WaitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Tests use this between two writes of one file, to be sure that the hub has handled the first;
  // two quick writes could otherwise be read as one.
  bool WaitForConfiguration(const std::string& expected) {
    return WaitUntil([&] { return hub_->Configuration() == expected; });
  }

  // A notification through the whole queue, so that everything the watcher made before it has been
  // handed out when it arrives.
  void Barrier() {
    // It has no path, type or value, so it arrives as the brief "||". Finding it as the next
    // notification proves that nothing else was handed out before it.
    Notification marker;
    marker.set_messagetype("barrier");
    ASSERT_TRUE(hub_->Broadcast(marker));
  }

  TempFolder folder_;
  CapturedLog log_;
  std::unique_ptr<NotificationServiceStruct> hub_;
  std::shared_ptr<RecordingSubscriber> subscriber_;
};

// Each write changes a single key, so exactly one notification is due for it, and its path shows
// which write it belongs to.
TEST_F(HubTest, AFileEditedInPlaceAndOneReplacedByRenameBothNotify) {
  WriteInPlace(Section("player"), R"({"volume":10,"mode":"USB","demo-mode":true})");
  StartHub();

  WriteInPlace(Section("player"), R"({"volume":12,"mode":"USB","demo-mode":true})");
  // The first notification is checked field by field; the later ones only need path, type and
  // value.
  const std::vector<Notification> first = subscriber_->Take(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].messagetype(), "configuration");
  EXPECT_EQ(first[0].path(), HostName() + ".player.volume");
  EXPECT_EQ(first[0].valuetype(), "float");
  EXPECT_EQ(first[0].value(), "12.000000");
  EXPECT_EQ(first[0].subsystem(), "NOTIFICATOR");
  EXPECT_EQ(first[0].priority(), Notification::MID);

  // Each rename gives the path a new inode; the folder watch follows every one of them.
  WriteByRename(Section("player"), R"({"volume":12,"mode":"AUX","demo-mode":true})");
  EXPECT_EQ(subscriber_->TakeBriefs(1), std::vector<std::string>{"player.mode|string|AUX"});
  WriteByRename(Section("player"), R"({"volume":12,"mode":"AUX","demo-mode":false})");
  EXPECT_EQ(subscriber_->TakeBriefs(1), std::vector<std::string>{"player.demo-mode|bool|false"});
  // The project's own way of writing a file has to be noticed as well.
  basekit::Write(Section("player"), R"({"volume":3,"mode":"AUX","demo-mode":false})");
  EXPECT_EQ(subscriber_->TakeBriefs(1), std::vector<std::string>{"player.volume|float|3.000000"});
}

// The absence is shown by order: the first thing to arrive is the change to 11, so writing 10
// again made nothing, and the barrier shows that nothing trails behind.
TEST_F(HubTest, TheSameTextAgainMakesNothing) {
  WriteInPlace(Section("player"), R"({"volume":10})");
  StartHub();
  WriteByRename(Section("player"), R"({"volume":10})");
  WriteByRename(Section("player"), R"({"volume":11})");
  EXPECT_EQ(subscriber_->TakeBriefs(1), std::vector<std::string>{"player.volume|float|11.000000"});
  Barrier();
  EXPECT_EQ(subscriber_->TakeBriefs(1), std::vector<std::string>{"||"});
}

TEST_F(HubTest, AHalfWrittenFileDoesNotCostTheNextChangeItsNotification) {
  WriteInPlace(Section("player"), R"({"volume":10})");
  StartHub();
  WriteInPlace(Section("player"), R"({"volume":)");
  // Without this wait the hub might read the file only after the next write and never see the
  // broken text that the test is about.
  ASSERT_TRUE(log_.WaitFor("Cannot compare JSON for differences"));
  WriteInPlace(Section("player"), R"({"volume":12})");
  // The new text is compared with the last one that could be parsed, so the step is 10 to 12.
  EXPECT_EQ(subscriber_->TakeBriefs(1), std::vector<std::string>{"player.volume|float|12.000000"});
}

// An empty file, as left by a truncation whose data is still to come, must neither change the
// composite document nor the text used for the next comparison.
TEST_F(HubTest, AnEmptyFileIsSkipped) {
  WriteInPlace(Section("player"), R"({"volume":10})");
  StartHub();
  WriteInPlace(Section("player"), "");
  ASSERT_TRUE(log_.WaitFor("[WARNING] Empty file player"));
  EXPECT_EQ(hub_->Configuration(), R"({"player":{"volume":10}})");
  WriteInPlace(Section("player"), R"({"volume":12})");
  EXPECT_EQ(subscriber_->TakeBriefs(1), std::vector<std::string>{"player.volume|float|12.000000"});
}

// The section is known by name, but there is no earlier text to compare with. The first readable
// content therefore only becomes the basis, and the second, 100 to 200, is the first to notify.
TEST_F(HubTest, ASectionUnreadableAtStartNotifiesFromItsSecondChange) {
  // Found below the folder, its file is looked for in the folder itself, where it is not yet.
  std::filesystem::create_directory(Conf() + "/sub");
  WriteInPlace(Conf() + "/sub/amplifier.json", "{}");
  StartHub();
  EXPECT_EQ(hub_->Configuration(), R"({"amplifier":{}})");
  ASSERT_TRUE(log_.WaitFor("Cannot read content of amplifier"));

  WriteByRename(Section("amplifier"), R"({"power":100})");
  // Makes sure that 100 was taken in as a step of its own before 200 replaces it.
  ASSERT_TRUE(WaitForConfiguration(R"({"amplifier":{"power":100}})"));
  WriteByRename(Section("amplifier"), R"({"power":200})");
  // One value is enough: a notification for 100 would have come first and been taken here instead.
  EXPECT_EQ(subscriber_->TakeBriefs(1), std::vector<std::string>{"amplifier.power|float|200.000000"});
  EXPECT_EQ(hub_->Configuration(), R"({"amplifier":{"power":200}})");
}

// The composite shows an empty object while the file is gone, yet the comparison still starts from
// volume 10. Starting from the empty object, volume would be an addition, and additions make no
// notification.
TEST_F(HubTest, ARemovedFileComesBackWithoutLosingItsChanges) {
  WriteInPlace(Section("player"), R"({"volume":10})");
  StartHub();
  std::filesystem::remove(Section("player"));
  ASSERT_TRUE(WaitForConfiguration(R"({"player":{}})"));
  EXPECT_EQ(log_.Count("Cannot read section player"), 1u);
  WriteByRename(Section("player"), R"({"volume":12})");
  EXPECT_EQ(subscriber_->TakeBriefs(1), std::vector<std::string>{"player.volume|float|12.000000"});
}

// "groups" is left out when the sections are discovered, and "later" appears only after that. The
// change to "player" is written last, so its arriving first shows that the earlier writes made
// nothing.
TEST_F(HubTest, OnlyTheSectionsFoundAtStartAreFollowed) {
  WriteInPlace(Section("player"), R"({"volume":10})");
  WriteInPlace(Section("groups"), R"([{"Volume":1}])");
  StartHub();
  WriteByRename(Section("groups"), R"([{"Volume":2}])");
  WriteByRename(Section("later"), R"({"a":1})");
  WriteByRename(Section("later"), R"({"a":2})");
  WriteByRename(Section("player"), R"({"volume":11})");
  EXPECT_EQ(subscriber_->TakeBriefs(1), std::vector<std::string>{"player.volume|float|11.000000"});
  Barrier();
  EXPECT_EQ(subscriber_->TakeBriefs(1), std::vector<std::string>{"||"});
  EXPECT_EQ(hub_->Configuration(), R"({"player":{"volume":11}})");
}

// A subscriber still learns that the secret changed, by path and type, but gets an empty value.
TEST_F(HubTest, ASecretChangesWithAnEmptyValueAndIsNeverLogged) {
  WriteInPlace(Section("wifi"), R"({"ap-pwd":"Xold-phraseX","power":true})");
  StartHub();
  WriteByRename(Section("wifi"), R"({"ap-pwd":"Xnew-phraseX","power":false})");
  EXPECT_EQ(subscriber_->TakeBriefs(2), (std::vector<std::string>{"wifi.ap-pwd|string|", "wifi.power|bool|false"}));
  // Nor is it logged from a file caught half-written, which the parser's errors would quote.
  WriteInPlace(Section("wifi"), R"({"ap-pwd":"Xhalf-phraseX)");
  // Wait for the parse error first, since the log is searched for text that must be absent and
  // that error is the likeliest place for it.
  ASSERT_TRUE(log_.WaitFor("Cannot compare JSON for differences"));
  // All three phrases end in "phraseX", so one search covers the old, the new and the half-written
  // one.
  EXPECT_EQ(log_.Count("phraseX"), 0u);
}

// "ethernet" holds no JSON and stays in the document as null. The sections appear in the order of
// their names, and changing one leaves its place and the others untouched.
TEST_F(HubTest, TheCompositeDocumentFollowsTheSections) {
  WriteInPlace(Section("wifi"), R"({"power": true})");
  WriteInPlace(Section("amplifier"), R"({"serial": "A1", "power": 100})");
  WriteInPlace(Section("ethernet"), "not json");
  StartHub();
  const std::string at_start = R"({"amplifier":{"power":100,"serial":"A1"},"ethernet":null,"wifi":{"power":true}})";
  EXPECT_EQ(hub_->Configuration(), at_start);
  EXPECT_EQ(ReadWhole(folder_.PathOf("configuration.json")), at_start);

  WriteByRename(Section("amplifier"), R"({"serial": "A1", "power": 200})");
  EXPECT_EQ(subscriber_->TakeBriefs(1), std::vector<std::string>{"amplifier.power|float|200.000000"});
  const std::string changed = R"({"amplifier":{"power":200,"serial":"A1"},"ethernet":null,"wifi":{"power":true}})";
  // The document in memory is already current when the notification arrives, so it can be compared
  // directly, unlike the file below.
  EXPECT_EQ(hub_->Configuration(), changed);
  // The file is saved once the notifications are on their way.
  EXPECT_TRUE(WaitUntil([&] { return ReadWhole(folder_.PathOf("configuration.json")) == changed; }));
}

TEST_F(HubTest, AMissingFolderLeavesAnEmptyDocument) {
  // Takes away the folder that SetUp() made; Start() must still succeed, as StartHub() requires.
  std::filesystem::remove(Conf());
  StartHub();
  EXPECT_TRUE(hub_->Sections().empty());
  EXPECT_EQ(hub_->Configuration(), "{}");
  EXPECT_FALSE(std::filesystem::exists(folder_.PathOf("configuration.json")));
}

// Each of 50 broadcasts has its own path number, so a lost, doubled or swapped one shows at its
// index, for each of the 40 subscribers separately.
TEST_F(HubTest, BroadcastPutsTheHostNameInFrontAndKeepsOrderForEverySubscriber) {
  StartHub();
  // Enough subscribers for the fan-out to share them out to its helpers.
  std::vector<std::shared_ptr<RecordingSubscriber>> subscribers = {subscriber_};
  for (int i = 1; i < 40; ++i) {
    subscribers.push_back(std::make_shared<RecordingSubscriber>());
    hub_->Register("s" + std::to_string(i), subscribers.back());
  }
  for (int i = 0; i < 50; ++i) {
    Notification n;
    n.set_messagetype("DevicePreset");
    n.set_path("Apply" + std::to_string(i));
    n.set_valuetype("String");
    n.set_value("7");
    n.set_subsystem("PRESETVAULT");
    n.set_priority(Notification::HIGH);
    ASSERT_TRUE(hub_->Broadcast(n));
  }
  for (const auto& subscriber : subscribers) {
    // Taking all 50 also empties the recorders, which the count after Unregister() relies on.
    const std::vector<Notification> got = subscriber->Take(50);
    ASSERT_EQ(got.size(), 50u);
    for (int i = 0; i < 50; ++i) {
      EXPECT_EQ(got[i].path(), HostName() + ".Apply" + std::to_string(i));
      EXPECT_EQ(got[i].messagetype(), "DevicePreset");
      EXPECT_EQ(got[i].valuetype(), "String");
      EXPECT_EQ(got[i].value(), "7");
      EXPECT_EQ(got[i].subsystem(), "PRESETVAULT");
      EXPECT_EQ(got[i].priority(), Notification::HIGH);
    }
  }
  hub_->Unregister("s1");
  // The barrier is the one broadcast made after "s1" left. Once another subscriber has it, the
  // recorder at index 1, which was "s1", must still be empty.
  Barrier();
  EXPECT_EQ(subscriber_->Take(1).size(), 1u);
  EXPECT_EQ(subscribers[1]->Count(), 0u);
}

// Waiting for two pings shows that the keep-alive repeats. Unlike a broadcast, the path is "Ping"
// with no host name in front.
TEST_F(HubTest, TheKeepAliveIsAPingWithoutHostName) {
  StartHub(20ms);
  const std::vector<Notification> got = subscriber_->Take(2);
  ASSERT_EQ(got.size(), 2u);
  for (const Notification& ping : got) {
    EXPECT_EQ(ping.messagetype(), "Ping");
    EXPECT_EQ(ping.path(), "Ping");
    EXPECT_EQ(ping.valuetype(), "string");
    EXPECT_EQ(ping.value(), "");
    EXPECT_EQ(ping.subsystem(), "NOTIFICATOR");
    EXPECT_EQ(ping.priority(), Notification::HIGH);
  }
}

// Before the first save, reading is an error that names the path, not an empty blob. The contents
// are arbitrary on purpose: text that is no JSON, nothing at all, and JSON must each come back
// unchanged.
TEST_F(HubTest, TheBlobIsStoredWhole) {
  StartHub();
  auto before = hub_->ReadBlob();
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().Text(), "open " + (folder_.PathOf("blob")) + ": no such file or directory");
  for (const std::string content : {"any text, not JSON {", "", "{\"a\":1}"}) {
    ASSERT_TRUE(hub_->SaveBlob(content));
    // The "-" stands for a failed read, which keeps it apart from the blob that is really empty.
    EXPECT_EQ(hub_->ReadBlob().value_or("-"), content);
  }
}

// Four threads take 2000 ids each. The set drops duplicates, so a size of 8000 means that no two
// were equal.
TEST_F(HubTest, SubscriberIdsAreDistinctEvenInTheSameNanosecond) {
  StartHub();
  std::mutex mutex;
  std::set<std::string> ids;
  std::vector<std::jthread> takers;
  for (int t = 0; t < 4; ++t) {
    takers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        // The id is made before the lock is taken, so the threads really call the hub at the same
        // time; only the insert is serialised.
        std::string id = hub_->NewSubscriberId();
        std::lock_guard lock(mutex);
        ids.insert(std::move(id));
      }
    });
  }
  // Destroying a jthread joins it, so all inserts are finished and the set can be read below
  // without the lock.
  takers.clear();
  EXPECT_EQ(ids.size(), 8000u);
  for (const std::string& id : ids) {
    ASSERT_EQ(id.size(), 64u);
    ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

// After Stop() a broadcast reports false, so the caller learns that it was not accepted.
TEST_F(HubTest, AStoppedHubRefusesBroadcasts) {
  StartHub();
  hub_->Stop();
  EXPECT_FALSE(hub_->Broadcast(Notification()));
}

}  // namespace
}  // namespace confhub
