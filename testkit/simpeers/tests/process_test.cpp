// simpeers as the development stack and process tests run it: the built program on free ports, one
// call to each peer, simhal's control file and call log, then SIGTERM, and nothing left listening.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "basekit/files.h"
#include "button.grpc.pb.h"
#include "fakegrpc/fake_server.h"
#include "handler.grpc.pb.h"
#include "internal_proto_btwarden.grpc.pb.h"
#include "healthdoc.grpc.pb.h"
#include "netservices.grpc.pb.h"
#include "netwarden.grpc.pb.h"
#include "peerscout.grpc.pb.h"
#include "timetabler.grpc.pb.h"
#include "service.grpc.pb.h"
#include "tuneplay.grpc.pb.h"
#include "upkeeper.grpc.pb.h"

// Runs the built simpeers as a child process and checks it from outside. Child owns the process
// and the read end of its output pipe; the tests learn the free ports from the lines it prints,
// call the peers over gRPC and then end it with a signal. The first test is one long sequence
// whose order counts, because the notices and the call log are compared by position. The second
// starts two processes on the same simhal port and expects the later one to give up.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// The program, started with its standard output on a pipe that the test reads line by line.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    int out[2];
    // Close-on-exec shuts both pipe ends in the child when the program starts. The copy that dup2
    // puts on standard output does not inherit the flag and stays open.
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which outlive the spawn call; the list has to end
    // with a null pointer.
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    // posix_spawn does not search PATH, so the first argument has to be the program's path.
    EXPECT_EQ(posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ), 0) << argv[0];
    posix_spawn_file_actions_destroy(&actions);
    // Without this close the test itself would keep the pipe's write end open, and ReadLine would
    // run into its timeout instead of seeing the end of the output.
    close(out[1]);
    out_ = out[0];
  }

  ~Child() {
    // Kills and reaps a child that a failed assertion left running. The check matters: kill with
    // pid -1 would signal every process the user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }

  // The next line of standard output; empty after `timeout` or at its end.
  std::string ReadLine(std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Looks in the buffer before reading, because one read can bring several lines; the rest
      // waits here for the next call.
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      // The time left is worked out anew on each turn, so output that trickles in without a
      // newline cannot stretch the timeout.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd fd{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) return {};
      char chunk[512];
      const ssize_t got = read(out_, chunk, sizeof chunk);
      // At the end of the output, text without a closing newline stays in the buffer and is not
      // returned. An empty line also comes back as an empty string, so callers cannot tell the two
      // apart.
      if (got <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // Signals the program and waits for it to end; its exit status, or -1 when it did not end in time.
  int Stop(int signal, std::chrono::milliseconds timeout = 10s) {
    kill(pid_, signal);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // WNOHANG makes this a poll every 10 ms, so a child that does not end costs the timeout and
      // not a hang.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The child is reaped and its number may be used again, so the destructor must neither
        // kill nor wait for it.
        pid_ = -1;
        // A child ended by a signal gives 128 plus the signal's number, as in a shell: 137 for
        // SIGKILL.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

 private:
  // -1 before the start and again once the child is reaped.
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// Whether anything accepts connections on the loopback port of `address`.
bool Listening(const std::string& address) {
  const int port = std::stoi(address.substr(address.rfind(':') + 1));
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  close(fd);
  return connected;
}

template <class Service>
std::unique_ptr<typename Service::Stub> Stub(const std::string& address) {
  // The stub shares ownership of the channel, so the channel may be created in passing here.
  return Service::NewStub(grpc::CreateChannel(address, grpc::InsecureChannelCredentials()));
}

TEST(SimpeersProcess, ServesEveryPeerAndStopsOnSigterm) {
  // The process number in the name keeps runs at the same time out of each other's files.
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("simpeers-" + std::to_string(getpid()));
  std::filesystem::create_directories(scratch);
  const std::string control = (scratch / "control.json").string();
  const std::string calls = (scratch / "calls.jsonl").string();

  // The notification service that simhal reports to, as confhub serves it.
  fakegrpc::FakeServer hub;
  Child simpeers({VANTREL_BINARY_DIR "/testkit/simpeers/simpeers", "-dsp", "0", "-tuneplay", "0", "-healthdoc", "0",
                  "-load-interval", "50",
                  "-upkeeper", "0", "-buttons", "0", "-netwarden", "0", "-timetabler", "0", "-netkeeper", "0",
                  "-bluetooth", "0", "-peerscout", "0", "-control", control, "-calllog", calls, "-notification", hub.Address()});
  std::map<std::string, std::string> peers;
  for (int i = 0; i < 10; ++i) {
    const std::string line = simpeers.ReadLine();
    const std::string prefix = "simpeers: ";
    const auto serving = line.find(" serving on ");
    ASSERT_TRUE(line.starts_with(prefix) && serving != std::string::npos) << "line " << i << ": " << line;
    peers[line.substr(prefix.size(), serving - prefix.size())] = line.substr(serving + 12);
  }
  // Two peers with the same name would share one map entry and make this less than ten.
  ASSERT_EQ(peers.size(), 10u);

  {
    grpc::ClientContext context;
    serverProtoFiles::GenericResponse reply;
    ASSERT_TRUE(Stub<serverProtoFiles::DeviceFunctions>(peers.at("simhal"))->GetPower(&context, {}, &reply).ok());
    EXPECT_EQ(reply.result(), "true");
  }
  {
    grpc::ClientContext context;
    tuneplayproto::String mode;
    ASSERT_TRUE(Stub<tuneplayproto::TuneplayService>(peers.at("tuneplay"))->GetMode(&context, {}, &mode).ok());
    EXPECT_EQ(mode.value(), "USB");
  }
  {
    grpc::ClientContext context;
    healthdocproto::Boolean state;
    EXPECT_TRUE(Stub<healthdocproto::HealthdocService>(peers.at("healthdoc"))->SystemState(&context, {}, &state).ok());
  }
  {
    // The diagnostics stand-in streams samples of this machine's load.
    grpc::ClientContext context;
    // Ends the Read below with a failure if no sample comes, where it would otherwise block for
    // good.
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
    auto samples = Stub<healthdocproto::HealthdocService>(peers.at("healthdoc"))->SystemStatusStream(&context, {});
    healthdocproto::SystemStatusNotification sample;
    ASSERT_TRUE(samples->Read(&sample));
    EXPECT_GT(sample.memtotal(), 0);
    // Each figure is rounded down to MiB by itself, so the parts can add up to one less than the
    // total: 4096 KiB with 2047 available gives 2 used and 1 available against 4.
    EXPECT_LE(sample.memused() + sample.memavailable(), sample.memtotal());
    EXPECT_GT(sample.disktotal(), 0);
    ASSERT_GT(sample.cpu_size(), 0);
    for (float load : sample.cpu()) {
      EXPECT_GE(load, 0.0f);
      EXPECT_LE(load, 100.0f);
    }
    // The status stream has no end of its own here, so the test cancels it after one sample.
    context.TryCancel();
  }
  {
    grpc::ClientContext context;
    upkeeperproto::UpdateStatus status;
    EXPECT_TRUE(Stub<upkeeperproto::UpkeeperService>(peers.at("upkeeper"))->GetAllowUpdate(&context, {}, &status).ok());
  }
  {
    grpc::ClientContext context;
    buttonproto::Configuration configuration;
    EXPECT_TRUE(Stub<buttonproto::ButtonService>(peers.at("button"))->GetConfiguration(&context, {}, &configuration).ok());
  }
  {
    grpc::ClientContext context;
    netwarden::Services services;
    ASSERT_TRUE(Stub<netwarden::NetwardenService>(peers.at("netwarden"))->ListServices(&context, {}, &services).ok());
    EXPECT_GT(services.services_size(), 0);
  }
  {
    grpc::ClientContext context;
    timetablerproto::DefaultActionsMessage actions;
    ASSERT_TRUE(Stub<timetablerproto::TimetablerService>(peers.at("timetabler"))->DefaultActions(&context, {}, &actions).ok());
    EXPECT_GT(actions.actions_size(), 0);
  }
  {
    grpc::ClientContext context;
    netkeeper::DisconnectParams unknown;
    unknown.set_id("nothing");
    google::protobuf::Empty empty;
    const auto status = Stub<netkeeper::ServiceManager>(peers.at("netkeeper"))->Disconnect(&context, unknown, &empty);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::NOT_FOUND);
    EXPECT_EQ(status.error_message(), "service nothing not found");
  }
  {
    grpc::ClientContext context;
    btwarden::StringMsg pin;
    pin.set_value("123");
    btwarden::ActionResponse answer;
    const auto status = Stub<btwarden::BTWarden>(peers.at("btwarden"))->SetPassword(&context, pin, &answer);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::UNKNOWN);  // a PIN under 6 bytes, refused as the manager does
  }
  {
    grpc::ClientContext context;
    peerscout::Settings settings;
    ASSERT_TRUE(Stub<peerscout::PeerscoutService>(peers.at("peerscout"))->GetSettings(&context, {}, &settings).ok());
  }

  // simhal reports what the hardware does through the notification service.
  {
    grpc::ClientContext context;
    serverProtoFiles::SingleParameterRequest request;
    // Power goes before SetValue because the notices and the call log below are compared in that
    // order.
    request.set_parameter("0");
    serverProtoFiles::GenericResponse reply;
    ASSERT_TRUE(Stub<serverProtoFiles::DeviceFunctions>(peers.at("simhal"))->Power(&context, request, &reply).ok());
  }
  {
    grpc::ClientContext context;
    serverProtoFiles::DSPSetRequest request;
    request.set_section("OUTPUT");
    request.set_channel("CHL001");
    request.set_block("VOLUME01");
    request.set_parameter("GAIN");
    request.set_value("-6.000000");
    serverProtoFiles::GenericResponse reply;
    ASSERT_TRUE(Stub<serverProtoFiles::DspFunctions>(peers.at("simhal"))->SetValue(&context, request, &reply).ok());
  }
  constexpr std::string_view kBroadcast = "/protofiles.NotificationService/BroadcastNotification";
  // Waits for both notices to arrive at the hub; the assertion also guards the two index accesses
  // below.
  ASSERT_TRUE(hub.WaitForCalls(kBroadcast, 2));
  const auto notices = hub.Requests<protofiles::Notification>(kBroadcast);
  EXPECT_EQ(notices[0].ShortDebugString(),
            R"(MessageType: "Power" Path: "Power" ValueType: "int" Value: "0" Subsystem: "MICROCONTROLLER" Priority: MID)");
  EXPECT_EQ(notices[1].ShortDebugString(),
            R"(MessageType: "dsp" Path: "OUTPUT.CHL001.VOLUME01" ValueType: "float" Value: "-6.000000" Subsystem: "DSP")");

  // simhal's process form: a fault from the control file, and the call log.
  ASSERT_TRUE(basekit::Write(control, R"({"faults": {"GetAes": {"code": "UNAVAILABLE", "text": "micro busy"}}})"));
  {
    grpc::ClientContext context;
    serverProtoFiles::GenericResponse reply;
    const grpc::Status status = Stub<serverProtoFiles::DeviceFunctions>(peers.at("simhal"))->GetAes(&context, {}, &reply);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::UNAVAILABLE);
    EXPECT_EQ(status.error_message(), "micro busy");
  }
  auto logged = basekit::ReadFile(calls);
  ASSERT_TRUE(logged);
  EXPECT_EQ(*logged, R"({"method":"GetPower","request":""}
{"method":"Power","request":"Parameter: \"0\""}
{"method":"SetValue","request":"Section: \"OUTPUT\" Channel: \"CHL001\" Block: \"VOLUME01\" Parameter: \"GAIN\" Value: \"-6.000000\""}
{"method":"GetAes","request":""}
)");

  // A client that holds a stream open, as the gateway does, does not keep simpeers from stopping.
  grpc::ClientContext stream_context;
  auto stream = Stub<serverProtoFiles::DeviceFunctions>(peers.at("simhal"))->OpenNotificationStream(&stream_context, {});
  serverProtoFiles::AmplifierStatus status;
  // One message received shows that the server has accepted the stream, so it is really open when
  // the signal goes out.
  ASSERT_TRUE(stream->Read(&status));

  // (The server's graceful stop waits a few seconds for it before it cancels it.)
  EXPECT_EQ(simpeers.Stop(SIGTERM), 0);
  // The pipe keeps what the child wrote before it ended, so this line can still be read after
  // Stop.
  EXPECT_EQ(simpeers.ReadLine(1s), "simpeers: stopped");
  // Reads off what was sent before the stop; Finish gives the final status once no messages are
  // left, and a stream cut off by the server's stop must not end with OK.
  while (stream->Read(&status)) {
  }
  EXPECT_FALSE(stream->Finish().ok());
  for (const auto& [name, address] : peers) EXPECT_FALSE(Listening(address)) << name << " at " << address;
  std::filesystem::remove_all(scratch);
}

TEST(SimpeersProcess, APortInUseFailsTheStart) {
  // The empty -notification replaces the address table's default, so this simhal reports to
  // nobody.
  Child first({VANTREL_BINARY_DIR "/testkit/simpeers/simpeers", "-dsp", "0", "-tuneplay", "0", "-healthdoc", "0",
               "-upkeeper", "0", "-buttons", "0", "-netwarden", "0", "-timetabler", "0", "-notification="});
  const std::string line = first.ReadLine();
  ASSERT_TRUE(line.starts_with("simpeers: simhal serving on ")) << line;
  const std::string taken = line.substr(line.rfind(' ') + 1);

  Child second({VANTREL_BINARY_DIR "/testkit/simpeers/simpeers", "-dsp", taken, "-tuneplay", "0", "-healthdoc", "0",
                "-upkeeper", "0", "-buttons", "0", "-netwarden", "0", "-timetabler", "0", "-notification="});
  // main prints only after a full start, so the output ends with nothing in it, and the end of the
  // pipe returns the empty string without waiting for the timeout.
  EXPECT_EQ(second.ReadLine(), "");  // it ends without serving
  EXPECT_EQ(second.Stop(0), 1);       // signal 0 only asks: the fatal log line ended it with status 1
  // The failed second start must leave the first process working, and SIGINT ends it with status 0
  // just as SIGTERM does above.
  EXPECT_EQ(first.Stop(SIGINT), 0);
}

}  // namespace
