// The built keyactor with a FIFO as the receiver's node in a temporary device folder, the real
// confhub, simhal, the player's stand-in and a fake Bluetooth manager: the dongle notifications at
// a subscriber of the hub, the dongle status, a key held while the receiver is pulled out, a
// printer's folder, the DSP chain through the hub, and a second instance.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grpcpp/grpcpp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "fakegrpc/fake_server.h"
#include "handler.grpc.pb.h"
#include "keyactor.grpc.pb.h"
#include "service.grpc.pb.h"
#include "progtest/channel.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "simhal/simhal.h"
#include "standins/tuneplay.h"

namespace {

using namespace std::chrono_literals;

// Calls pred again and again for up to 20 s, and once more after the deadline. A predicate with
// side effects repeats them each round, which the DSP test uses to resend its request.
template <class Pred>
bool WaitUntil(Pred pred) {
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

// One report of the receiver's built-in table.
std::string Report(std::uint32_t usage_a, int value_a, std::uint32_t usage_b, int value_b) {
  // Builds 16 bytes: two pairs of a 32-bit usage and a 32-bit value, each lowest byte first. Usage
  // 0x000C00E9 becomes E9 00 0C 00, and value 1 becomes 01 00 00 00.
  std::string out;
  for (auto [usage, value] : {std::pair{usage_a, value_a}, std::pair{usage_b, value_b}}) {
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<char>((usage >> s) & 0xFF));
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<char>((static_cast<std::uint32_t>(value) >> s) & 0xFF));
  }
  return out;
}
// Press and release differ in the value that goes with 0x000C00E9, 1 or 0, and in which of the two
// pairs carries it.
const std::string kVolUpPressed = Report(0x000C0000, 0, 0x000C00E9, 1);
const std::string kVolUpReleased = Report(0x000C00E9, 0, 0x000C0000, 1);

// The hub's subscriber: every notification it sends.
class Subscriber {
 public:
  explicit Subscriber(const std::string& address)
      : stub_(protofiles::NotificationService::NewStub(grpc::CreateChannel(address, grpc::InsecureChannelCredentials()))) {
    reader_ = stub_->OpenNotificationStream(&context_, protofiles::EmptyMessage());
    // Started last in the constructor, when the stream and the members it fills are ready. Read
    // blocks until a notification comes and returns false once the stream ends.
    thread_ = std::thread([this] {
      protofiles::Notification n;
      while (reader_->Read(&n)) {
        std::lock_guard guard(mutex_);
        got_.push_back(n);
      }
    });
  }
  ~Subscriber() {
    // Without the cancel, Read could block for as long as the hub keeps the stream open, and join
    // would never return.
    context_.TryCancel();
    thread_.join();
  }
  // Returns copies in order of arrival, so the caller can look at them while the thread goes on
  // appending.
  std::vector<protofiles::Notification> Of(const std::string& type) const {
    std::lock_guard guard(mutex_);
    std::vector<protofiles::Notification> out;
    for (const auto& n : got_) {
      if (n.messagetype() == type) out.push_back(n);
    }
    return out;
  }

 private:
  std::unique_ptr<protofiles::NotificationService::Stub> stub_;
  grpc::ClientContext context_;
  std::unique_ptr<grpc::ClientReader<protofiles::Notification>> reader_;
  mutable std::mutex mutex_;
  std::vector<protofiles::Notification> got_;
  std::thread thread_;
};

class KeyactorProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only dev itself is created: a missing dev/usb is the state with no receiver plugged in.
    std::filesystem::create_directories(folder.PathOf("dev"));
    std::filesystem::create_directories(folder.PathOf("conf"));
    const int hub_port = progtest::FreePort();
    hub_address = "127.0.0.1:" + std::to_string(hub_port);
    hub = std::make_unique<progtest::Program>(
        CONFHUB_BINARY,
        std::vector<std::string>{"-http", std::to_string(hub_port), "-conf", folder.PathOf("conf"), "-blob",
                                 folder.PathOf("blob"), "-composite", folder.PathOf("configuration.json")},
        progtest::OneLog(folder.PathOf("confhub.log")));
    ASSERT_TRUE(hub->Started()) << hub->StartError();
    // A started process need not be listening yet, and both simhal and the subscriber are given
    // this address next.
    ASSERT_TRUE(progtest::WaitForPort(hub_port));
    auto started = simhal::SimHal::Start({.notification_address = hub_address});
    ASSERT_TRUE(started) << started.error().Text();
    hal = std::move(*started);
    subscriber = std::make_unique<Subscriber>(hub_address);
  }

  // Only launches the process and does not wait for it to serve, so tests can also use it for runs
  // that are meant to fail. The run name keeps the output of two instances apart.
  std::unique_ptr<progtest::Program> Start(int port, const std::string& run, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"-verbose", "-devdir", folder.PathOf("dev"), "-dfp",
                                  std::string(VANTREL_SOURCE_DIR) + "/testkit/simhal/fixtures/scheme.json",
                                  "-cfg", folder.PathOf("keyactor.json"), "-prm", folder.PathOf("keyactorParam.json"),
                                  "-cmdfile", folder.PathOf("commands.json"), "-debounce", "20"};
    // Extra options follow the defaults, so a repeated one takes the place of the earlier one. The
    // test without a scheme relies on this when it passes a second -dfp.
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<progtest::Program>(
        KEYACTOR_BINARY, args, progtest::Files(folder.PathOf(run)),
        progtest::Program::Env{{"KEYACTOR_GRPC_SERVER_URL", "127.0.0.1:" + std::to_string(port)},
                               {"NOTIFICATION_GRPC_SERVER_URL", hub_address},
                               {"DSP_GRPC_SERVER_URL", hal->Address()},
                               {"TUNEPLAY_GRPC_SERVER_URL", player.Address()},
                               {"BLUETOOTH_GRPC_SERVER_URL", bluetooth.Address()}});
  }

  void StartKeyactor() {
    port = progtest::FreePort();
    keyactor = Start(port, "keyactor");
    ASSERT_TRUE(keyactor->Started()) << keyactor->StartError();
    // The assertion on the channel makes a keyactor that never serves fail here, with its error
    // output shown.
    auto channel = progtest::Connect(port);
    ASSERT_TRUE(channel) << keyactor->Err();
    stub = keyactorproto::KeyactorService::NewStub(channel);
  }

  bool Dongle() {
    grpc::ClientContext context;
    keyactorproto::Boolean reply;
    // EXPECT, because ASSERT macros cannot be used in a function that returns a value. A failed
    // call marks the test as failed and yields the reply's default, false.
    EXPECT_TRUE(stub->GetDongleStatus(&context, {}, &reply).ok());
    return reply.value();
  }

  // A receiver: usb/ with the FIFO hiddev0, held open for writing.
  int Plug() {
    // The folder appears a moment before the FIFO does, so keyactor may find it empty at first.
    std::filesystem::create_directory(folder.PathOf("dev/usb"));
    EXPECT_EQ(mkfifo(folder.PathOf("dev/usb/hiddev0").c_str(), 0600), 0);
    // On Linux, opening a FIFO with O_RDWR does not wait for another reader, while O_WRONLY would
    // block until keyactor opened it. The result is -1 on failure, which the caller has to check.
    return open(folder.PathOf("dev/usb/hiddev0").c_str(), O_RDWR | O_CLOEXEC);
  }

  // One report at a time, the next once keyactor has drained the FIFO.
  static void Press(int writer, const std::string& report) {
    // A report is far smaller than PIPE_BUF, so it goes into the FIFO in one piece.
    ASSERT_EQ(write(writer, report.data(), report.size()), static_cast<ssize_t>(report.size()));
    ASSERT_TRUE(WaitUntil([&] {
      int queued = -1;
      // FIONREAD gives the bytes still queued; 0 means that the report was read, not that it has
      // been acted on, so tests wait for the effect separately.
      return ioctl(writer, FIONREAD, &queued) == 0 && queued == 0;
    }));
  }

  std::vector<std::string> Dongles() const {
    std::vector<std::string> out;
    for (const auto& n : subscriber->Of("KEYACTOR")) out.push_back(n.value());
    return out;
  }

  // Members are destroyed from the bottom up: the stub and keyactor go before the peers that
  // keyactor talks to, and the folder goes last.
  progtest::TempFolder folder{"keyactor_process"};
  std::string hub_address;
  std::unique_ptr<progtest::Program> hub;
  std::unique_ptr<simhal::SimHal> hal;
  standins::Tuneplay player;
  fakegrpc::FakeServer bluetooth;
  std::unique_ptr<Subscriber> subscriber;
  int port = 0;
  std::unique_ptr<progtest::Program> keyactor;
  std::unique_ptr<keyactorproto::KeyactorService::Stub> stub;
};

TEST_F(KeyactorProcess, PlugPressUnplug) {
  StartKeyactor();
  EXPECT_FALSE(Dongle());
  const int writer = Plug();
  ASSERT_GE(writer, 0);
  // The notification passes from keyactor through the hub to the subscriber, so it has to be
  // waited for.
  ASSERT_TRUE(WaitUntil([&] { return Dongles().size() == 1; })) << keyactor->Err();
  const auto connected = subscriber->Of("KEYACTOR").at(0);
  // Only the end is compared, because the hub puts a host name in front of the path.
  EXPECT_TRUE(connected.path().ends_with("DONGLE")) << connected.path();
  EXPECT_EQ(connected.valuetype(), "Object");
  EXPECT_EQ(connected.value(), R"({"USB": "CONNECTED"})");
  EXPECT_EQ(connected.subsystem(), "KEYACTOR");
  EXPECT_EQ(connected.priority(), protofiles::Notification::MID);
  EXPECT_TRUE(Dongle());

  // A second receiver while the first is read changes nothing.
  std::filesystem::create_directory(folder.PathOf("dev/usb1"));
  EXPECT_TRUE(Dongle());

  // A press and a release: one step of the player's volume.
  Press(writer, kVolUpPressed);
  Press(writer, kVolUpReleased);
  // The volume is final only when the loop has ended; read earlier, it might still change.
  ASSERT_TRUE(keyactor->WaitForErr("volume loop ended"));
  EXPECT_EQ(player.Snapshot().volume, 51);

  // volup held, then the receiver pulled out: the loop stops, though no release comes.
  Press(writer, kVolUpPressed);
  // From 51, reaching 53 takes more than the first step, so the held key is seen to repeat before
  // the receiver goes.
  ASSERT_TRUE(WaitUntil([&] { return player.Snapshot().volume >= 53; }));
  // Closing the test's end plays the unplugging: a FIFO with no writer left gives its reader end
  // of file. The node itself stays in the folder.
  close(writer);
  ASSERT_TRUE(WaitUntil([&] { return Dongles().size() == 2; })) << keyactor->Err();
  EXPECT_EQ(Dongles().back(), R"({"USB": "DISCONNECTED"})");
  EXPECT_FALSE(Dongle());
  ASSERT_TRUE(WaitUntil([&] {
    const std::string err = keyactor->Err();
    // The first and last positions differ only when the line occurs at least twice: once from the
    // short press and once from this held key. With a single occurrence both calls give the same
    // index.
    return err.find("volume loop ended") != err.rfind("volume loop ended");
  })) << keyactor->Err();
  // A loop that had kept running would have gone on raising the volume.
  EXPECT_LT(player.Snapshot().volume, 100);
  EXPECT_EQ(keyactor->Stop(SIGTERM), 0);
}

TEST_F(KeyactorProcess, APrintersFolderLeavesItServing) {
  StartKeyactor();
  std::filesystem::create_directory(folder.PathOf("dev/usb"));
  std::ofstream(folder.PathOf("dev/usb/lp0")).put('x');
  // Waiting for this line first gives the checks below their meaning: they would also hold if
  // keyactor had not looked at the folder yet.
  ASSERT_TRUE(keyactor->WaitForErr("cannot open device file", 20s));
  EXPECT_FALSE(Dongle());
  EXPECT_TRUE(Dongles().empty());
  EXPECT_EQ(keyactor->Stop(SIGTERM), 0);
}

TEST_F(KeyactorProcess, DspNotificationsReachItThroughTheHub) {
  StartKeyactor();
  {
    grpc::ClientContext context;
    keyactorproto::BlockInfo block;
    // The names go in lower case and appear in upper case in the file compared below.
    block.set_section("output");
    block.set_channel("chl001");
    block.set_block("volume01");
    keyactorproto::EmptyRequest reply;
    // The block has to be known to keyactor before the gain arrives, since the file is expected to
    // list it.
    ASSERT_TRUE(stub->AddBlockToGroup(&context, block, &reply).ok());
  }
  // A gain set on the DSP by anyone reaches keyactor's parameters file.
  auto channel = grpc::CreateChannel(hal->Address(), grpc::InsecureChannelCredentials());
  // The gain is set anew each round, because keyactor's stream from the hub may not be open when
  // the first notification is sent.
  ASSERT_TRUE(WaitUntil([&] {
    auto dsp = serverProtoFiles::DspFunctions::NewStub(channel);
    serverProtoFiles::DSPSetRequest request;
    request.set_section("OUTPUT");
    request.set_channel("CHL001");
    request.set_block("VOLUME01");
    request.set_parameter("GAIN");
    request.set_value("-6.5");
    grpc::ClientContext context;
    serverProtoFiles::GenericResponse reply;
    (void)dsp->SetValue(&context, request, &reply);
    // The whole text is compared, so the order of keys and the spacing count too. The gain is
    // expected under BEFOREMUTE.
    return folder.Read("keyactorParam.json") ==
           R"([{"IsGrouped":false,"section":"OUTPUT","channel":"CHL001","block":"VOLUME01","parameters":{"BEFOREMUTE":{"value":-6.5,"min":0,"max":0}}}])";
  })) << folder.Read("keyactorParam.json");
  EXPECT_EQ(keyactor->Stop(SIGTERM), 0);
}

TEST_F(KeyactorProcess, ASecondInstanceCannotServe) {
  StartKeyactor();
  // The first instance has already accepted a connection on this port, so the second is sure to
  // find it taken.
  auto second = Start(port, "second");
  ASSERT_TRUE(second->Started());
  EXPECT_EQ(second->Wait(20s), 1);
  EXPECT_NE(second->Err().find("[FATAL] cannot start grpc server: Cannot listen on 127.0.0.1:" + std::to_string(port)),
            std::string::npos)
      << second->Err();
  EXPECT_EQ(keyactor->Stop(SIGTERM), 0);
}

TEST_F(KeyactorProcess, VersionAndOptions) {
  progtest::Program version(KEYACTOR_BINARY, {"-v"}, progtest::Files(folder.PathOf("version")));
  EXPECT_EQ(version.Wait(), 0);
  EXPECT_EQ(version.Out(), "2.0.0\n");
  progtest::Program bad(KEYACTOR_BINARY, {"-nosuch"}, progtest::Files(folder.PathOf("bad")));
  // Unknown options end with status 2, failures at startup with status 1.
  EXPECT_EQ(bad.Wait(), 2);
  // Without a scheme the executor cannot be built.
  auto missing = Start(progtest::FreePort(), "missing", {"-dfp", folder.PathOf("none.json")});
  EXPECT_EQ(missing->Wait(20s), 1);
  EXPECT_NE(missing->Err().find("[FATAL] Cannot initialize executor : open "), std::string::npos) << missing->Err();
}

}  // namespace
