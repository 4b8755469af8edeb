// The built confhub on a free port over a temporary configuration folder, driven by real gRPC
// clients as the daemons of the system use it.

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basekit/process.h"
#include "handler.grpc.pb.h"
#include "progtest/channel.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "temp_folder.h"

namespace confhub {
namespace {

using namespace std::chrono_literals;
using protofiles::EmptyMessage;
using protofiles::JsonData;
using protofiles::Notification;
using protofiles::NotificationService;
using progtest::PortHolder;
using progtest::Program;
using testing::TempFolder;
using testing::WriteByRename;
using testing::WriteInPlace;

// Each fixture test starts the hub binary over section files in a temporary folder, then checks
// what comes back through gRPC streams, call statuses and the captured log. Starting sections are
// written before StartHub, and a Subscription is opened before the change it should see. To show
// that nothing else was sent, a test broadcasts a marker and expects it as the very next item,
// which avoids waiting for a silence. The host name read here begins the expected paths of all
// notifications but the keep-alive.
std::string HostName() {
  // One byte more than gethostname is given, and zeroed, so the text ends in a null even when the
  // name fills the whole length.
  char name[HOST_NAME_MAX + 1] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// One OpenNotificationStream, read on a thread of its own. The hub's keep-alive is left out unless
// asked for.
class Subscription {
 public:
  explicit Subscription(NotificationService::Stub& stub, bool keep_pings = false) {
    reader_ = stub.OpenNotificationStream(&context_, EmptyMessage());
    // The hub answers with its headers once the stream is registered: from then on nothing is missed.
    reader_->WaitForInitialMetadata();
    // The thread captures this, so a Subscription has to stay at one address; the test that opens
    // several holds them by unique_ptr.
    thread_ = std::thread([this, keep_pings] {
      Notification n;
      // Read blocks until a message comes and returns false once the stream is over, whether the
      // hub ended it or Cancel did.
      while (reader_->Read(&n)) {
        // Dropped before the queue, so that a keep-alive arriving at some moment cannot shift the
        // counts and positions the tests expect.
        if (n.messagetype() == "Ping" && !keep_pings) continue;
        {
          std::lock_guard lock(mutex_);
          received_.push_back(n);
        }
        changed_.notify_all();
      }
      {
        // Set under the mutex, so that a waiter in Take cannot test the old value and then sleep
        // through the notification. It lets Take return at once with what there is instead of
        // using up its 10 s.
        std::lock_guard lock(mutex_);
        ended_ = true;
      }
      changed_.notify_all();
    });
  }
  ~Subscription() {
    // Without the cancel the thread could stay in Read for as long as the hub keeps the stream
    // open, and the join would hang. The join has to end before the members go, since the thread
    // uses them.
    Cancel();
    thread_.join();
  }

  // May be called while the other thread is inside Read, and more than once: a test that cancels
  // by itself is followed by the destructor's cancel.
  void Cancel() { context_.TryCancel(); }

  // The next `count` notifications, waiting up to 10 s; fewer when they do not come.
  std::vector<Notification> Take(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return received_.size() >= count || ended_; });
    std::vector<Notification> taken;
    // Anything beyond `count` stays queued for the next call: with three received, Take(2) returns
    // the first two and a following Take(1) the third.
    while (!received_.empty() && taken.size() < count) {
      taken.push_back(received_.front());
      received_.pop_front();
    }
    return taken;
  }

  // "path|type|value" of the next `count`.
  std::vector<std::string> TakeBriefs(std::size_t count) {
    // A short result from Take gives a shorter vector, so the comparison in the test fails and
    // prints what did arrive.
    std::vector<std::string> briefs;
    for (const Notification& n : Take(count)) briefs.push_back(n.path() + "|" + n.valuetype() + "|" + n.value());
    return briefs;
  }

 private:
  // Declared before the reader, so it is destroyed after it: a context has to outlive the call
  // made with it, and it serves that one call only.
  grpc::ClientContext context_;
  std::unique_ptr<grpc::ClientReader<Notification>> reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Notification> received_;
  // Guarded by mutex_, as received_ is.
  bool ended_ = false;
  std::thread thread_;
};

class ConfhubProcess : public ::testing::Test {
 protected:
  // The section folder has to exist before a test writes into it, because opening a file for
  // writing creates no folders. The blob and the composite document lie beside it, not in it.
  void SetUp() override { std::filesystem::create_directory(Conf()); }

  std::string Conf() const { return folder_.PathOf("configurations"); }
  std::string Section(const std::string& name) const { return Conf() + "/" + name + ".json"; }
  std::string Blob() const { return folder_.PathOf("blob"); }
  std::string Composite() const { return folder_.PathOf("configuration.json"); }

  void StartHub() {
    const int port = progtest::FreePort();
    daemon_ = std::make_unique<Program>(
        CONFHUB_BINARY,
        std::vector<std::string>{"-http", std::to_string(port), "-conf", Conf(), "-blob", Blob(), "-composite",
                                 Composite(), "-verbose"},
        progtest::OneLog(folder_.PathOf("confhub.log")));
    ASSERT_TRUE(daemon_->Started()) << daemon_->StartError();
    auto channel = progtest::Connect(port);
    ASSERT_TRUE(channel) << daemon_->Err();
    stub_ = NotificationService::NewStub(channel);
  }

  // The path is given without the host name, which subscribers see added: "marker" arrives as the
  // host name followed by ".marker". The default value makes the brief end in an empty third part,
  // "marker|string|".
  grpc::Status Broadcast(const std::string& path, const std::string& value = "") {
    Notification n;
    n.set_messagetype("test");
    n.set_path(path);
    n.set_valuetype("string");
    n.set_value(value);
    n.set_subsystem("TEST");
    n.set_priority(Notification::MID);
    // A fresh context for each call, since gRPC does not allow one to be used again.
    grpc::ClientContext context;
    EmptyMessage reply;
    return stub_->BroadcastNotification(&context, n, &reply);
  }

  // Declared first and so destroyed last: the stub and the program object are gone before the
  // folder with the hub's files is removed.
  TempFolder folder_;
  std::unique_ptr<Program> daemon_;
  std::unique_ptr<NotificationService::Stub> stub_;
};

TEST_F(ConfhubProcess, SectionChangesReachASubscriberWithTheHostName) {
  WriteInPlace(Section("player"), R"({"volume":10,"mode":"USB","list":[1,2]})");
  WriteInPlace(Section("wifi"), R"({"ap-pwd":"one","power":true})");
  StartHub();
  Subscription subscription(*stub_);
  const std::string host = HostName() + ".";

  // Two things differ from the starting file: volume goes from 10 to 12 and the list gains a 3.
  // Only the volume is announced; the appended element would otherwise turn up at the front of the
  // next TakeBriefs.
  WriteInPlace(Section("player"), R"({"volume":12,"mode":"USB","list":[1,2,3]})");
  const std::vector<Notification> first = subscription.Take(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].messagetype(), "configuration");
  EXPECT_EQ(first[0].path(), host + "player.volume");
  EXPECT_EQ(first[0].valuetype(), "float");
  // Numbers travel as text with six decimals, so 12 becomes "12.000000".
  EXPECT_EQ(first[0].value(), "12.000000");
  EXPECT_EQ(first[0].subsystem(), "NOTIFICATOR");
  EXPECT_EQ(first[0].priority(), Notification::MID);

  // Against the previous content, volume is unchanged, mode goes from USB to AUX and list element
  // 0 from 1 to 7. The list is expected first although the file names mode before it.
  WriteByRename(Section("player"), R"({"volume":12,"mode":"AUX","list":[7,2,3]})");
  EXPECT_EQ(subscription.TakeBriefs(2),
            (std::vector<std::string>{host + "player.list.0|float|7.000000", host + "player.mode|string|AUX"}));
  // The changed password is still announced, but with an empty value, while power beside it keeps
  // its value.
  WriteByRename(Section("wifi"), R"({"ap-pwd":"two","power":false})");
  EXPECT_EQ(subscription.TakeBriefs(2),
            (std::vector<std::string>{host + "wifi.ap-pwd|string|", host + "wifi.power|bool|false"}));

  // Nothing more than that: a marker broadcast is the next thing the stream carries.
  ASSERT_TRUE(Broadcast("marker").ok());
  EXPECT_EQ(subscription.TakeBriefs(1), std::vector<std::string>{host + "marker|string|"});
  // "two" is the new password, which must not show in the log either.
  EXPECT_EQ(daemon_->Err().find("two"), std::string::npos);
}

// A secret inside a value that is broadcast or logged whole reaches neither the subscribers nor the
// log; the rest of the value does.
TEST_F(ConfhubProcess, SecretsInsideValuesAreEmptiedInNotificationsAndInTheLog) {
  // Each row uses a section of its own, so its change is the only difference in that file. The
  // first row replaces the root itself, which gives one notification with the whole new value
  // under the old kind, array. In the others a scalar changes and is announced, while the added
  // part appears only in the log as skipped.
  struct Case {
    const char* name;
    const char* section;
    const char* before;
    const char* after;
    std::string notification;  // "path|type|value" after the host name
    std::string logged;        // what the log shows of the value
  };
  const Case cases[] = {
      {"a root that changes its kind", "bluetooth", "[]", R"({"alias":"a","password":"S3CRET"})",
       R"(bluetooth|array|{"alias":"a","password":""})", "Changed bluetooth, new value : map[alias:a password:]"},
      {"an object added beside a change", "wifi", R"({"power":true})",
       R"({"power":false,"station":{"ssid":"home","psk":"S3CRET"}})", "wifi.power|bool|false",
       R"(skipping : {"op":"add","path":"/station","value":{"psk":"","ssid":"home"}})"},
      {"an element appended beside a change", "network", R"({"up":true,"known":[]})",
       R"({"up":false,"known":[{"ssid":"cafe","Passphrase":"S3CRET"}]})", "network.up|bool|false",
       R"(skipping : {"op":"add","path":"/known/-","value":{"Passphrase":"","ssid":"cafe"}})"},
  };
  // All starting states are written before the hub runs, so that none of them counts as a change.
  for (const Case& c : cases) WriteInPlace(Section(c.section), c.before);
  StartHub();
  Subscription subscription(*stub_);
  for (const Case& c : cases) {
    WriteByRename(Section(c.section), c.after);
    // One notification per row: if the added part were sent too, it would appear as the first item
    // of the next row or in place of the marker.
    EXPECT_EQ(subscription.TakeBriefs(1), std::vector<std::string>{HostName() + "." + c.notification}) << c.name;
    // The log is waited for separately, because its line need not be there yet when the
    // notification arrives.
    EXPECT_TRUE(daemon_->WaitForErr(c.logged)) << c.name << "\n" << daemon_->Err();
  }
  ASSERT_TRUE(Broadcast("marker").ok());
  EXPECT_EQ(subscription.TakeBriefs(1), std::vector<std::string>{HostName() + ".marker|string|"});
  EXPECT_EQ(daemon_->Err().find("S3CRET"), std::string::npos) << daemon_->Err();
}

TEST_F(ConfhubProcess, BroadcastReachesEverySubscriberInOrder) {
  StartHub();
  std::vector<std::unique_ptr<Subscription>> subscriptions;
  for (int i = 0; i < 3; ++i) subscriptions.push_back(std::make_unique<Subscription>(*stub_));
  // Each call returns before the next one starts, so the sending order is fixed as n0 to n99 and
  // the order of arrival can be compared with it.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(Broadcast("n" + std::to_string(i), std::to_string(i)).ok());
  // Every subscription fills its own queue in the background, so emptying them one after another
  // loses nothing.
  for (auto& subscription : subscriptions) {
    const std::vector<Notification> got = subscription->Take(100);
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i) {
      EXPECT_EQ(got[i].path(), HostName() + ".n" + std::to_string(i));
      EXPECT_EQ(got[i].value(), std::to_string(i));
      EXPECT_EQ(got[i].subsystem(), "TEST");
    }
  }
}

TEST_F(ConfhubProcess, ASubscriberThatHearsNothingElseGetsTheKeepAlive) {
  StartHub();
  // Taken before the stream is opened, so the 6 s include the opening. Take itself would wait up
  // to 10 s, hence the separate check.
  const auto opened = std::chrono::steady_clock::now();
  Subscription subscription(*stub_, true);
  const std::vector<Notification> got = subscription.Take(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - opened, 6s);
  EXPECT_EQ(got[0].messagetype(), "Ping");
  EXPECT_EQ(got[0].path(), "Ping");  // the keep-alive alone carries no host name
  EXPECT_EQ(got[0].valuetype(), "string");
  EXPECT_EQ(got[0].value(), "");
  EXPECT_EQ(got[0].subsystem(), "NOTIFICATOR");
  EXPECT_EQ(got[0].priority(), Notification::HIGH);
}

TEST_F(ConfhubProcess, ACancelledSubscriberIsRemoved) {
  StartHub();
  // Opened before the other one, so that the last "Add client " line belongs to the subscriber
  // that leaves.
  Subscription staying(*stub_);
  {
    Subscription leaving(*stub_);
    const std::string log = daemon_->Err();
    const std::size_t second_add = log.rfind("Add client ");
    ASSERT_NE(second_add, std::string::npos);
    // "Add client " is 11 characters long; the 64 after it are the id that the later log lines
    // repeat.
    const std::string id = log.substr(second_add + 11, 64);
    leaving.Cancel();
    // Both lines are awaited before the broadcast below, so that it meets a hub that has already
    // finished the removal.
    EXPECT_TRUE(daemon_->WaitForErr("Client disconnected " + id));
    EXPECT_TRUE(daemon_->WaitForErr("Cleanup client " + id));
  }
  ASSERT_TRUE(Broadcast("after").ok());
  EXPECT_EQ(staying.TakeBriefs(1), std::vector<std::string>{HostName() + ".after|string|"});
  EXPECT_EQ(daemon_->Err().find("Cannot send notification"), std::string::npos);
}

TEST_F(ConfhubProcess, ServesTheCompositeDocumentAndTheBlob) {
  WriteInPlace(Section("wifi"), R"({"power": true})");
  WriteInPlace(Section("amplifier"), R"({"serial": "A1", "power": 100})");
  StartHub();

  JsonData configuration;
  {
    grpc::ClientContext context;
    ASSERT_TRUE(stub_->GetConfiguration(&context, EmptyMessage(), &configuration).ok());
  }
  // Sections and keys come out in alphabetical order and without spaces: amplifier precedes wifi
  // though it was written second, and power precedes serial.
  EXPECT_EQ(configuration.content(), R"({"amplifier":{"power":100,"serial":"A1"},"wifi":{"power":true}})");
  EXPECT_EQ(testing::ReadWhole(Composite()), configuration.content());

  {
    grpc::ClientContext context;
    JsonData blob;
    // Nothing has been saved yet, so the read fails, with the missing file named in the status.
    const grpc::Status status = stub_->ReadBlobData(&context, EmptyMessage(), &blob);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::UNKNOWN);
    EXPECT_EQ(status.error_message(), "open " + Blob() + ": no such file or directory");
  }
  // A control character has to come back unchanged, and an empty blob has to read as a success
  // with empty content, unlike the missing file above.
  for (const std::string text : {"opaque \x01 text", ""}) {
    JsonData saved;
    saved.set_content(text);
    EmptyMessage empty;
    grpc::ClientContext save_context;
    ASSERT_TRUE(stub_->SaveBlobData(&save_context, saved, &empty).ok());
    grpc::ClientContext read_context;
    JsonData read;
    ASSERT_TRUE(stub_->ReadBlobData(&read_context, EmptyMessage(), &read).ok());
    EXPECT_EQ(read.content(), text);
  }
}

// What a kill left of the hub's own writes is gone after a start; other files stay, also those of a
// similar name and the temporaries of other programs in a shared folder.
TEST_F(ConfhubProcess, TheLeftoversOfItsWritesAreRemovedAtStartAndTheBlobIsPrivate) {
  // The names that go are a dot, the target's file name, a dot, six letters or digits and ".tmp".
  const std::vector<std::string> leftovers = {".blob.Ab12Cd.tmp", ".configuration.json.x9Y8z7.tmp"};
  // Each of these misses that form in one way: no middle part, five characters instead of six, no
  // leading dot, and another program's file name.
  const std::vector<std::string> kept = {".blob.tmp", ".configuration.json.Ab12C.tmp", "blob.Ab12Cd.tmp",
                                         ".labels.json.Ab12Cd.tmp"};
  for (const auto& name : leftovers) WriteInPlace(folder_.PathOf(name), "x");
  for (const auto& name : kept) WriteInPlace(folder_.PathOf(name), "x");
  StartHub();
  // Checked without waiting, so the removal has to be finished by the time StartHub returns.
  for (const auto& name : leftovers) EXPECT_FALSE(std::filesystem::exists(folder_.PathOf(name))) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(folder_.PathOf(name))) << name;

  JsonData saved;
  saved.set_content("private");
  EmptyMessage empty;
  grpc::ClientContext context;
  ASSERT_TRUE(stub_->SaveBlobData(&context, saved, &empty).ok());
  // Compared for equality, so a single permission bit for the group or for others fails the test.
  EXPECT_EQ(std::filesystem::status(Blob()).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ConfhubProcess, ABlobThatCannotBeWrittenFailsTheCall) {
  StartHub();
  std::filesystem::create_directory(Blob());  // a folder where the file should be
  JsonData saved;
  saved.set_content("x");
  EmptyMessage empty;
  grpc::ClientContext context;
  const grpc::Status status = stub_->SaveBlobData(&context, saved, &empty);
  EXPECT_EQ(status.error_code(), grpc::StatusCode::UNKNOWN);
  EXPECT_NE(status.error_message().find(Blob()), std::string::npos) << status.error_message();
  EXPECT_TRUE(daemon_->WaitForErr("Cannot write blob data to file " + Blob() + " : "));
}

TEST_F(ConfhubProcess, ASubscriberThatStopsReadingIsEndedAndTheOthersKeepReceiving) {
  StartHub();
  grpc::ClientContext stalled_context;
  // Opened directly because a Subscription reads all the time; this stream must stay unread until
  // the broadcasts are over.
  auto stalled = stub_->OpenNotificationStream(&stalled_context, EmptyMessage());
  stalled->WaitForInitialMetadata();
  Subscription reading(*stub_);

  // Far more than the stalled stream's transport window holds, so that its queue fills up.
  const std::string value(16 * 1024, 'v');
  // 1500 values of 16 KiB are 24,576,000 bytes, about 23 MiB.
  constexpr int kCount = 1500;
  // Every broadcast has to succeed, also while the stalled stream is filling up and being closed.
  for (int i = 0; i < kCount; ++i) ASSERT_TRUE(Broadcast("n" + std::to_string(i), value).ok());
  EXPECT_TRUE(daemon_->WaitForErr("notifications waiting, closing its stream"));
  const std::vector<Notification> got = reading.Take(kCount);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(got.back().path(), HostName() + ".n" + std::to_string(kCount - 1));

  // The stalled stream holds what its window took, then its end.
  Notification n;
  // Finish gives the status only after the buffered messages are read, so they are drained first.
  // Fewer than kCount shows that the stalled stream did not get everything.
  int read = 0;
  while (stalled->Read(&n)) ++read;
  EXPECT_LT(read, kCount);
  EXPECT_EQ(stalled->Finish().error_code(), grpc::StatusCode::CANCELLED);
}

TEST_F(ConfhubProcess, StopsOnSigtermWithStatusZero) {
  StartHub();
  // Lets go of the client's side of the connection before the hub is told to stop.
  stub_.reset();
  EXPECT_EQ(daemon_->Stop(SIGTERM), 0);
}

TEST(ConfhubCommandLine, VersionBadOptionsAndABusyPort) {
  // The version option wins over the port given with it: the number is printed and the program
  // ends with 0.
  auto version = basekit::Run({CONFHUB_BINARY, "-v", "-http", "1"});
  ASSERT_TRUE(version);
  EXPECT_EQ(version->exit_status, 0);
  EXPECT_EQ(version->out, "0.2.7\n");

  auto bad = basekit::Run({CONFHUB_BINARY, "-nosuch"});
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->exit_status, 2);
  EXPECT_NE(bad->err.find("flag provided but not defined: -nosuch"), std::string::npos) << bad->err;
  EXPECT_NE(bad->err.find("Usage of "), std::string::npos);
  EXPECT_NE(bad->err.find("grpc server's http port (default \"5000\")"), std::string::npos) << bad->err;

  // Asking for help ends with 2, the same status as an unknown option, not with 0.
  auto help = basekit::Run({CONFHUB_BINARY, "-h"});
  ASSERT_TRUE(help);
  EXPECT_EQ(help->exit_status, 2);

  // Keeps the port taken while the hub tries to listen on it.
  PortHolder busy(/*listen_on_it=*/true);
  TempFolder folder;
  // The time limit bounds the run in case the hub starts serving instead of giving up.
  auto refused = basekit::Run({CONFHUB_BINARY, "-http", std::to_string(busy.Port()), "-conf", folder.Root(), "-blob",
                               folder.PathOf("blob")},
                              {.time_limit = 20s});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->exit_status, 1);
  EXPECT_NE(refused->err.find("[FATAL] Cannot create gRPC server : Cannot listen on 127.0.0.1:" +
                              std::to_string(busy.Port())),
            std::string::npos)
      << refused->err;
}

}  // namespace
}  // namespace confhub
