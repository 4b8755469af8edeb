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

namespace {

using namespace std::chrono_literals;

// True once `condition` holds, false after `timeout`; looked at every 50 ms.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

class NdiRelayProcess : public ::testing::Test {
 protected:
  progtest::TempFolder folder{"ndirelay_process"};
  progtest::Program::Env env{{"LOOPNDI_REGISTRY", folder.PathOf("registry")}};
  std::string saved = folder.PathOf("last_connection_data.txt");
  int port = progtest::FreePort();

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

  static std::vector<std::string> Names(ndiproto::NdiService::Stub& stub) {
    grpc::ClientContext context;
    ndiproto::EmptyMessage request;
    ndiproto::NdiSources reply;
    std::vector<std::string> names;
    if (!stub.GetSources(&context, request, &reply).ok()) return {"(failed)"};
    for (const auto& source : reply.sources()) names.push_back(source.id() + " " + source.name());
    return names;
  }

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
    ASSERT_TRUE(Eventually([&] { return Names(stub).size() > std::stoul(id); }));
    const grpc::Status connect = Connect(stub, id);
    ASSERT_TRUE(connect.ok()) << connect.error_message();
    ASSERT_TRUE(Eventually([&] { return Status(stub).connected(); }));
  }
};

TEST_F(NdiRelayProcess, ListsTheAnnouncedSourcesAndPlaysTheChosenOne) {
  auto sender = Sender({"STUDIO (A)", "STUDIO (B)"});
  auto relay = Relay();
  auto stub = Client();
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
  EXPECT_FALSE(progtest::WaitForPort(port, 2s)) << "nothing listens during the pause";
  auto stub = Client();
  const ndiproto::NdiStatus status = Status(*stub);
  EXPECT_TRUE(status.running());
  EXPECT_EQ(status.connectedsource().name(), "STUDIO (B)");
  EXPECT_NE(relay->Out().find("Mi riconnetto alla risorsa con nome: STUDIO (B)"), std::string::npos);
  EXPECT_EQ(relay->Stop(SIGINT), 0);
}

TEST_F(NdiRelayProcess, ASenderThatEndsLeavesTheListAtTheNextSearch) {
  auto first = Sender({"STUDIO (A)"});
  auto second = Sender({"STUDIO (B)"});
  auto relay = Relay();
  auto stub = Client();
  ASSERT_TRUE(Eventually([&] { return Names(*stub).size() == 2; }));
  EXPECT_EQ(first->Stop(SIGKILL), -1);  // gone without withdrawing its announcement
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
      std::remove(saved.c_str());
      auto relay = Relay();
      auto stub = Client();
      if (playing) Play(*stub, "0");
      relay->Signal(c.signal);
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
    EXPECT_EQ(out.find("Starting Audio Input ...") != std::string::npos, input) << out;
    EXPECT_EQ(out.find("Channel 0, Audio Input down ...") != std::string::npos, !input) << out;
  }
}

TEST_F(NdiRelayProcess, StartUpLinesAndAServerThatCannotStart) {
  auto relay = Relay({"-p", "abc"});
  EXPECT_EQ(relay->Wait(20s), 1);
  const std::string out = relay->Out();
  EXPECT_TRUE(out.starts_with("NDI ALSA Version: 1111\nloopndi 1.0 (loopback)\nProgram is running. Press Ctrl+C to exit.\n"))
      << out;
  EXPECT_NE(out.find("GRPC Port: abc\n"), std::string::npos);
  EXPECT_NE(out.find("Cannot listen on 127.0.0.1:abc"), std::string::npos) << out;
}

}  // namespace
