// The built ndi-relay beside testkit's ndisender over loopndi, driven by a real NdiService client.

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "ndi-proto.grpc.pb.h"
#include "progtest/channel.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "tests/test_devices.h"

namespace {

using namespace std::chrono_literals;

// True once `condition` holds, false after `timeout`; looked at every 50 ms.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
  // The condition is tried before the clock is looked at, so it runs at least once however short
  // the timeout, and a condition that is slow itself can overrun the deadline.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Senders and relays of a test share one temporary folder and one environment, which is how a
// relay finds the sources of that test. Programs are locals of the test, so they are destroyed
// before the folder they write to.
class NdiRelayProcess : public ::testing::Test {
 protected:
  // Must stay the first member: env and saved call PathOf in their initialisers, and members are
  // initialised in order of declaration.
  progtest::TempFolder folder{"ndirelay_process"};
  progtest::Program::Env env{{"LOOPNDI_REGISTRY", folder.PathOf("registry")}};
  std::string saved = folder.PathOf("last_connection_data.txt");
  int port = progtest::FreePort();

  // Returns once the sender has printed the last of its names, so a relay started afterwards can
  // find them. The list must not be empty, because back() is read. A timeout fails the test but
  // still returns the sender.
  std::unique_ptr<progtest::Program> Sender(const std::vector<std::string>& names) {
    auto sender = std::make_unique<progtest::Program>(NDISENDER_BINARY, names, progtest::NextRunFiles(folder.Root()), env);
    EXPECT_TRUE(Eventually([&] { return sender->Out().find("ndisender: " + names.back()) != std::string::npos; }))
        << sender->Err();
    return sender;
  }

  // The test's port, search time and file, then `args`: the last occurrence of an option wins.
  std::unique_ptr<progtest::Program> Relay(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"-p", std::to_string(port), "-t", "200", "-file_path", saved};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<progtest::Program>(NDIRELAY_BINARY, args, progtest::NextRunFiles(folder.Root()), env);
  }

  std::unique_ptr<ndiproto::NdiService::Stub> Client() {
    auto channel = progtest::Connect(port, 30s);
    EXPECT_TRUE(channel) << "ndi-relay serves";
    return ndiproto::NdiService::NewStub(channel);
  }

  // Gives each source as its id, a space and its name, such as "0 STUDIO (A)". A failed call
  // yields the single entry "(failed)", which keeps it apart from an empty list when tests compare
  // the result.
  static std::vector<std::string> Names(ndiproto::NdiService::Stub& stub) {
    grpc::ClientContext context;
    ndiproto::EmptyMessage request;
    ndiproto::NdiSources reply;
    std::vector<std::string> names;
    if (!stub.GetSources(&context, request, &reply).ok()) return {"(failed)"};
    for (const auto& source : reply.sources()) names.push_back(source.id() + " " + source.name());
    return names;
  }

  // The EXPECT also counts inside Eventually: one failed call during polling fails the test even
  // if a later one succeeds.
  static ndiproto::NdiStatus Status(ndiproto::NdiService::Stub& stub) {
    grpc::ClientContext context;
    ndiproto::EmptyMessage request;
    ndiproto::NdiStatus reply;
    EXPECT_TRUE(stub.GetStatus(&context, request, &reply).ok());
    return reply;
  }

  static grpc::Status Connect(ndiproto::NdiService::Stub& stub, const std::string& id) {
    grpc::ClientContext context;
    ndiproto::String request;
    request.set_value(id);
    ndiproto::EmptyMessage reply;
    return stub.Connect(&context, request, &reply);
  }

  // Chooses the source listed at `id` and waits until it plays.
  static void Play(ndiproto::NdiService::Stub& stub, const std::string& id) {
    // Ids are used as positions in the list, so id "1" needs at least two entries. A failed ASSERT
    // here leaves just this function, and the calling test goes on.
    ASSERT_TRUE(Eventually([&] { return Names(stub).size() > std::stoul(id); }));
    const grpc::Status connect = Connect(stub, id);
    ASSERT_TRUE(connect.ok()) << connect.error_message();
    // An accepted Connect records the choice; playback starts later, so connected has to be
    // polled.
    ASSERT_TRUE(Eventually([&] { return Status(stub).connected(); }));
  }
};

TEST_F(NdiRelayProcess, ListsTheAnnouncedSourcesAndPlaysTheChosenOne) {
  auto sender = Sender({"STUDIO (A)", "STUDIO (B)"});
  auto relay = Relay();
  auto stub = Client();
  // Comparing the whole list inside the poll lets a search that has found one sender name so far
  // pass by without failing the test.
  EXPECT_TRUE(Eventually([&] { return Names(*stub) == std::vector<std::string>{"0 STUDIO (A)", "1 STUDIO (B)"}; }))
      << relay->Out();
  const ndiproto::NdiStatus status = Status(*stub);
  ASSERT_EQ(status.availablesources_size(), 2);
  EXPECT_TRUE(status.availablesources(0).ip().starts_with("127.0.0.1:"));
  EXPECT_FALSE(status.connected());

  Play(*stub, "1");
  EXPECT_EQ(Status(*stub).connectedsource().name(), "STUDIO (B)");
  EXPECT_TRUE(Names(*stub).empty()) << "no search runs during a playback";
  EXPECT_EQ(relay->Stop(SIGTERM), 0) << relay->Out();
  EXPECT_EQ(folder.Read("last_connection_data.txt"), "STUDIO (B)") << "kept for the next start";
}

TEST_F(NdiRelayProcess, ARestartSelectsTheSavedSourceAgainAfterItsPause) {
  folder.Put("last_connection_data.txt", "STUDIO (B)");
  auto sender = Sender({"STUDIO (A)", "STUDIO (B)"});
  auto relay = Relay({"-ll", "4"});
  // The 2 s spent here must stay shorter than the pause asked for with -ll 4, or the port could
  // open within the check.
  EXPECT_FALSE(progtest::WaitForPort(port, 2s)) << "nothing listens during the pause";
  auto stub = Client();
  const ndiproto::NdiStatus status = Status(*stub);
  // No Connect has been sent in this test, so the running flag and the source can come from
  // nothing but the saved file.
  EXPECT_TRUE(status.running());
  EXPECT_EQ(status.connectedsource().name(), "STUDIO (B)");
  EXPECT_NE(relay->Out().find("Mi riconnetto alla risorsa con nome: STUDIO (B)"), std::string::npos);
  EXPECT_EQ(relay->Stop(SIGINT), 0);
}

TEST_F(NdiRelayProcess, ASenderThatEndsLeavesTheListAtTheNextSearch) {
  // Two processes with one source each, so that one can be killed while the other goes on
  // announcing.
  auto first = Sender({"STUDIO (A)"});
  auto second = Sender({"STUDIO (B)"});
  auto relay = Relay();
  auto stub = Client();
  ASSERT_TRUE(Eventually([&] { return Names(*stub).size() == 2; }));
  EXPECT_EQ(first->Stop(SIGKILL), -1);  // gone without withdrawing its announcement
  // STUDIO (B) is now listed under id 0: an id is a position in the latest list and does not stay
  // with its source.
  EXPECT_TRUE(Eventually([&] { return Names(*stub) == std::vector<std::string>{"0 STUDIO (B)"}; }));
  EXPECT_EQ(relay->Stop(SIGTERM), 0);
}

TEST_F(NdiRelayProcess, EachSignalEndsTheProcessInOrderWithStatusZero) {
  struct Case {
    int signal;
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {SIGINT, "sigint_handler:", "SIGINT, exiting...\n"},
      {SIGTERM, "sigterm_handler:", "SIGTERM, exiting...\n"},
      {SIGHUP, "sighup_handler:", "SIGHUP, exiting...\n"},
  };
  auto sender = Sender({"STUDIO (A)"});
  for (const bool playing : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.line) + (playing ? " while playing" : " while searching"));
      // Without this, a run after a playing one would start with STUDIO (A) already selected from
      // the file, and Play would no longer test a fresh choice.
      std::remove(saved.c_str());
      auto relay = Relay();
      auto stub = Client();
      if (playing) Play(*stub, "0");
      relay->Signal(c.signal);
      // Status 0 shows that the handler led to an ordinary exit; a process killed by the signal's
      // default action would have no exit status of its own.
      EXPECT_EQ(relay->Wait(20s), 0);
      const std::string out = relay->Out();
      EXPECT_NE(out.find(c.line), std::string::npos) << out;
      EXPECT_NE(out.find(c.message), std::string::npos);
      EXPECT_EQ(folder.Read("last_connection_data.txt"), playing ? "STUDIO (A)" : "");
    }
  }
}

TEST_F(NdiRelayProcess, TheInputTaskStartsOnlyWithInputChannels) {
  for (const bool input : {false, true}) {
    SCOPED_TRACE(input ? "two input channels" : "no input channels");
    std::vector<std::string> args{"-ll", "0"};
    if (input) args.insert(args.end(), {"-input_channels", "2"});
    auto relay = Relay(args);
    auto stub = Client();
    relay->Signal(SIGTERM);
    EXPECT_EQ(relay->Wait(20s), 0) << "the input task ends on the input stop signal";
    const std::string out = relay->Out();
    // Comparing with input checks both directions in one line: the start line must appear with two
    // channels and be absent without, and the line below expects the reverse.
    EXPECT_EQ(out.find("Starting Audio Input ...") != std::string::npos, input) << out;
    EXPECT_EQ(out.find("Channel 0, Audio Input down ...") != std::string::npos, !input) << out;
  }
}

TEST_F(NdiRelayProcess, StartUpLinesAndAServerThatCannotStart) {
  // The fixture's own -p comes earlier in the argument list, so "abc" is the port in force. Wait
  // is used without a signal because the relay has to give up by itself.
  auto relay = Relay({"-p", "abc"});
  EXPECT_EQ(relay->Wait(20s), 1);
  const std::string out = relay->Out();
  EXPECT_TRUE(out.starts_with("NDI ALSA Version: 1111\nloopndi 1.0 (loopback)\nProgram is running. Press Ctrl+C to exit.\n"))
      << out;
  EXPECT_NE(out.find("GRPC Port: abc\n"), std::string::npos);
  EXPECT_NE(out.find("Cannot listen on 127.0.0.1:abc"), std::string::npos) << out;
}

}  // namespace

namespace {

// The frames of a two-channel playback record that carry the capture ramp (channel 1 is never
// silent in it), each as its position in the record and the capture frame it came from.
struct Heard {
  std::int64_t at;
  std::int64_t frame;
};
// Samples are interleaved, so frame f holds channel 0 at 2f and channel 1 at 2f + 1; frame 48000
// is read at index 96001. A zero there counts as silence and is skipped. The mask keeps the low 20
// bits, so frame numbers wrap after 1048575.
std::vector<Heard> RampIn(const std::vector<std::int32_t>& played, std::size_t from_frame) {
  std::vector<Heard> heard;
  for (std::size_t f = from_frame; 2 * f + 1 < played.size(); ++f)
    if (played[2 * f + 1] != 0) heard.push_back({static_cast<std::int64_t>(f), played[2 * f + 1] & 0xFFFFF});
  return heard;
}

}  // namespace

TEST_F(NdiRelayProcess, OneRelayPlaysTheCaptureThatAnotherPublishes) {
  // Has to come before both relays are started, since each receives env at its start.
  env["ALSA_CONFIG_PATH"] = ndirelay::testing::WriteAlsaConfig(folder, {{"capture"}, {"playback"}});
  const int port_a = progtest::FreePort();
  auto a = std::make_unique<progtest::Program>(
      NDIRELAY_BINARY,
      std::vector<std::string>{"-p", std::to_string(port_a), "-t", "200", "-file_path", folder.PathOf("a.txt"),
                               "-input_channels", "2", "-input_device_name", "capture", "-output_device_name", ""},
      progtest::NextRunFiles(folder.Root()), env);
  auto b = Relay({"-output_device_name", "playback", "-ll", "0"});
  auto stub = Client();
  ASSERT_TRUE(Eventually([&] { return Names(*stub) == std::vector<std::string>{"0 Vantrel NDI stream"}; })) << a->Err();
  Play(*stub, "0");

  // Continuous after the first second: no frame lost or repeated, silence at most in between, and the
  // delay (record position less capture frame) held within the frame synchroniser's bound.
  const auto played = [&] { return alsatest::ReadRecord(folder.PathOf("playback")); };
  // Two channels of 48000 frames a second for three seconds make 288000 samples. Leaving out the
  // first second, at least 96000 frames remain, of which more than half must carry the ramp.
  ASSERT_TRUE(Eventually([&] { return played().size() >= 2 * 48000 * 3; })) << b->Out();
  const std::vector<Heard> heard = RampIn(played(), 48000);
  ASSERT_GT(heard.size(), 48000u) << "the ramp is heard";
  std::int64_t least = heard.front().at - heard.front().frame;
  std::int64_t most = least;
  for (std::size_t i = 1; i < heard.size(); ++i) {
    // Neighbours in heard need not be neighbours in the record: frame 700 may be followed by 701
    // after a stretch of silence, but 702 or a second 700 fails.
    ASSERT_EQ(heard[i].frame, (heard[i - 1].frame + 1) & 0xFFFFF) << "record frame " << heard[i].at;
    least = std::min(least, heard[i].at - heard[i].frame);
    most = std::max(most, heard[i].at - heard[i].frame);
  }
  // 4 * 480 is 1920 frames, or 40 ms at 48000 frames a second, between the shortest and the
  // longest delay.
  EXPECT_LE(most - least, 4 * 480) << "the delay does not grow";

  // The source gone: silence, until the Disconnect.
  EXPECT_EQ(a->Stop(SIGTERM), 0) << a->Out();
  const std::size_t stopped = played().size();
  ASSERT_TRUE(Eventually([&] { return played().size() >= stopped + 2 * 48000; }));
  const std::vector<std::int32_t> after = played();
  // One more second was recorded after the stop, and the last 24000 frames of it are checked. The
  // first half second is left for audio still under way.
  for (std::size_t i = after.size() - 2 * 24000; i < after.size(); ++i) ASSERT_EQ(after[i], 0) << "sample " << i;

  // Disconnect is refused until 11 s after the Connect made by Play, hence the retries. A refused
  // Disconnect does not restart that wait, so polling every 50 ms still succeeds within the 20 s
  // limit.
  ASSERT_TRUE(Eventually([&] {
    grpc::ClientContext context;
    ndiproto::EmptyMessage request, reply;
    return stub->Disconnect(&context, request, &reply).ok();
  }));
  ASSERT_TRUE(Eventually([&] { return b->Out().find("Distruttore output chiamato") != std::string::npos; }));
  const std::size_t closed = played().size();
  // An open device would add about 9600 frames in 200 ms, so an unchanged size shows that writing
  // has ended.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(played().size(), closed) << "the playback device is closed";
  EXPECT_EQ(b->Stop(SIGTERM), 0);
}
