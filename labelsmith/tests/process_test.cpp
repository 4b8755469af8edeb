// The built labelsmith program on a free port, driven by a generated gRPC client, with the player
// stand-in in the test process; and the file under kill -9 while the program saves.

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "basekit/files.h"
#include "confsections/section_file.h"
#include "labelsmith.grpc.pb.h"
#include "progtest/channel.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "src/json_reading.h"
#include "standins/tuneplay.h"

namespace labelsmith {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kDefaults = VANTREL_SOURCE_DIR "/labelsmith/defaults";

using progtest::PortHolder;

// One run of the program, its output in files, the player's address in its environment.
class Daemon : public progtest::Program {
 public:
  // Reports a failed start with EXPECT, because ASSERT macros contain a return and do not compile
  // in a constructor; the test body therefore still runs after a failed start.
  Daemon(const progtest::TempFolder& folder, const std::vector<std::string>& args, const std::string& player)
      : Program(LABELSMITH_BINARY, args, progtest::NextRunFiles(folder.Root()),
                {{"TUNEPLAY_GRPC_SERVER_URL", player}}) {
    EXPECT_TRUE(Started()) << StartError();
  }
};

class Client {
 public:
  // The program may not listen yet.
  explicit Client(int port) : stub_(labelsmithproto::LabelsmithService::NewStub(progtest::Dial(port))) {}

  // With wait_for_ready the call queues until the channel connects instead of failing fast on a
  // refused connection, hence the longer 20 s deadline for a program that is still starting.
  grpc::Status All(labelsmithproto::AllLabels* reply, bool wait_for_ready = false) {
    auto context = Context(wait_for_ready ? 20s : 5s);
    context->set_wait_for_ready(wait_for_ready);
    return stub_->GetAllLabels(context.get(), labelsmithproto::EmptyMessage(), reply);
  }
  grpc::Status Matrix(const std::string& name, labelsmithproto::Matrix* reply) {
    labelsmithproto::String request;
    request.set_value(name);
    auto context = Context();
    return stub_->GetMatrix(context.get(), request, reply);
  }
  grpc::Status Write(const std::string& matrix, const std::string& direction, int channel, const std::string& name) {
    labelsmithproto::WriteLabelRequest request;
    request.set_matrix(matrix);
    request.set_inorout(direction);
    request.set_channel(channel);
    request.set_newname(name);
    labelsmithproto::EmptyMessage reply;
    auto context = Context();
    return stub_->WriteLabel(context.get(), request, &reply);
  }
  // The current name of one channel, or "" when the call fails.
  std::string Name(const std::string& matrix, const std::string& direction, int channel) {
    labelsmithproto::Matrix reply;
    if (!Matrix(matrix, &reply).ok()) return "";
    const auto& list = direction == "in" ? reply.in() : reply.out();
    // The first label is the name. A channel past the end or without labels also gives "", so a
    // caller cannot tell these from a failed call.
    return channel < list.size() && list[channel].labels_size() > 0 ? list[channel].labels(0) : "";
  }
  bool WaitReady() {
    labelsmithproto::AllLabels reply;
    return All(&reply, true).ok();
  }

 private:
  // gRPC allows a ClientContext for one call only, and it can be neither copied nor moved, so each
  // call gets a fresh one on the heap. The deadline keeps a call to a dead program from blocking a
  // test.
  static std::unique_ptr<grpc::ClientContext> Context(std::chrono::milliseconds timeout = 5000ms) {
    auto context = std::make_unique<grpc::ClientContext>();
    context->set_deadline(std::chrono::system_clock::now() + timeout);
    return context;
  }
  std::unique_ptr<labelsmithproto::LabelsmithService::Stub> stub_;
};

class ProcessTest : public ::testing::Test {
 protected:
  // Writes dsp.json but no labels.json, so the first start of the program in a test has to restore
  // the labels from the SIMAMP-4 default set.
  void SetUp() override {
    folder_.Put("conf/dsp.json", "{\n \"programmed\": true,\n \"onboard-file-name\": \"SIMAMP-4\"\n}");
  }

  // ListensWhereTold overwrites args[1], so the value of -http has to stay second.
  std::vector<std::string> Args(int port) const {
    return {"-http", std::to_string(port), "-labels", folder_.PathOf("conf/labels.json"),
            "-dsp", folder_.PathOf("conf/dsp.json"), "-defaults", kDefaults};
  }

  // Starts the program on a free port and waits until it answers.
  std::unique_ptr<Daemon> StartServing(int* port, std::vector<std::string> extra = {}) {
    // The holder finds a free port number; it has to be closed before the program starts, as the
    // program binds that port itself.
    PortHolder holder;
    *port = holder.Port();
    holder.Close();
    std::vector<std::string> args = Args(*port);
    args.insert(args.end(), extra.begin(), extra.end());
    auto daemon = std::make_unique<Daemon>(folder_, args, player_.Address());
    EXPECT_TRUE(Client(*port).WaitReady()) << daemon->Err();
    return daemon;
  }

  // Lives for one test and outlasts the daemons in it, so a restarted program finds the files of
  // the run before.
  progtest::TempFolder folder_;
  standins::Tuneplay player_;
};

TEST_F(ProcessTest, ServesTheLabelsRestoredFromTheDefaultSet) {
  int port = 0;
  auto daemon = StartServing(&port, {"-verbose"});
  Client client(port);
  EXPECT_EQ(folder_.Read("conf/labels.json"), basekit::ReadFile(kDefaults + "/SIMAMP-4.json").value());

  labelsmithproto::AllLabels all;
  ASSERT_TRUE(client.All(&all).ok());
  ASSERT_EQ(all.matrices_size(), 2);
  EXPECT_EQ(all.matrices(0).name(), "INPATCH");
  EXPECT_EQ(all.matrices(0).in_size(), 6);
  EXPECT_TRUE(all.matrices(0).in(4).media());
  EXPECT_EQ(all.matrices(1).name(), "MATRIX");

  labelsmithproto::Matrix matrix;
  ASSERT_TRUE(client.Matrix("MATRIX", &matrix).ok());
  EXPECT_EQ(matrix.name(), "MATRIX");
  ASSERT_EQ(matrix.in_size(), 4);
  EXPECT_TRUE(matrix.in(1).writable());
  EXPECT_EQ(matrix.in(1).labels(0), "Input 2");
  // A link is stored as three strings, matrix, direction and channel: here output 1 of INPATCH,
  // which is the channel renamed below.
  EXPECT_EQ(std::vector<std::string>(matrix.in(1).linked().begin(), matrix.in(1).linked().end()),
            (std::vector<std::string>{"INPATCH", "out", "1"}));

  // A linked rename reaches both channels and the file.
  ASSERT_TRUE(client.Write("INPATCH", "out", 1, "Vocals").ok());
  EXPECT_EQ(client.Name("MATRIX", "in", 1), "Vocals");
  // Parsed right after the reply, without waiting, so a successful WriteLabel implies that the
  // file has been saved.
  const auto disk = confsections::ParseSection<confsections::LabelsConfiguration>(folder_.Read("conf/labels.json"));
  ASSERT_TRUE(disk);
  EXPECT_EQ(disk->at("INPATCH").Out[1].Labels[0], "Vocals");
  EXPECT_EQ(disk->at("MATRIX").In[1].Labels[0], "Vocals");

  struct Refused {
    std::string what;
    std::string matrix, direction;
    int channel;
    std::string name, text;
  };
  // The first three share one message, so a client cannot tell an unknown matrix from a bad
  // direction or index. Names are limited to 64 bytes: 65 are refused here and exactly 64 pass
  // below.
  const Refused refused[] = {
      {"unknown matrix", "NOPE", "in", 0, "x", "not found or not writable"},
      {"direction in capitals", "MATRIX", "IN", 0, "x", "not found or not writable"},
      {"negative channel", "MATRIX", "in", -1, "x", "not found or not writable"},
      {"empty name", "MATRIX", "in", 0, "", "label name cannot be empty"},
      {"65 bytes", "MATRIX", "in", 0, std::string(65, 'x'), "label name is too long (more than 64 chars)"},
  };
  for (const Refused& r : refused) {
    auto status = client.Write(r.matrix, r.direction, r.channel, r.name);
    // Refusals come back as UNKNOWN rather than NOT_FOUND or INVALID_ARGUMENT, so just the message
    // tells them apart.
    EXPECT_EQ(status.error_code(), grpc::StatusCode::UNKNOWN) << r.what;
    EXPECT_EQ(status.error_message(), r.text) << r.what;
  }
  EXPECT_TRUE(client.Write("MATRIX", "in", 0, std::string(64, 'x')).ok());
  for (const std::string& name : {std::string("matrix"), std::string("")}) {
    auto status = client.Matrix(name, &matrix);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::UNKNOWN);
    EXPECT_EQ(status.error_message(), "not found");
  }

  // The player's mode renames the media channels.
  ASSERT_TRUE(player_.fake().WaitForStreams("/tuneplayproto.TuneplayService/NotificationStream", 1));
  player_.Edit([](auto& state) { state.mode = "Radio"; });
  // The rename arrives through the player's stream, so it is polled for. Inputs 4 and 5 take the
  // numbers 1 and 2, and the loop waits for the second.
  for (auto deadline = Clock::now() + 10s; Clock::now() < deadline && client.Name("INPATCH", "in", 5) != "Radio-2";) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(client.Name("INPATCH", "in", 4), "Radio-1");
  EXPECT_EQ(client.Name("INPATCH", "in", 5), "Radio-2");

  daemon->Signal(SIGTERM);
  // SIGTERM is a regular stop with status 0. The error output is read after the exit, when it is
  // complete.
  ASSERT_EQ(daemon->Wait(10s), 0);
  const std::string err = daemon->Err();
  for (const std::string& line : std::vector<std::string>{"[INFO] Verbose : true\n",
                                 "[WARNING] Found missing or incompatible labels file : cannot find label file ",
                                 "[INFO] Labels file fixed successfully\n",
                                 "[INFO] Starting gRPC server on port " + std::to_string(port) + "\n"}) {
    EXPECT_NE(err.find(line), std::string::npos) << line << " in " << err;
  }
}

// What a kill left of the labels file's writes is gone after a start; files of similar names and the
// temporaries of other programs writing in the same folder stay.
TEST_F(ProcessTest, TheLeftoversOfItsWritesAreRemovedAtStart) {
  // A removable leftover is a dot, the file's name, a six-character part and ".tmp"; the second
  // one belongs to the kept-aside copy labels.json.corrupt.
  const std::vector<std::string> leftovers = {"conf/.labels.json.Ab12Cd.tmp", "conf/.labels.json.corrupt.000000.tmp"};
  // Each of these misses one part of that pattern: the six characters, the end in ".tmp", the name
  // labels.json, and the leading dot.
  const std::vector<std::string> kept = {"conf/.labels.json.tmp", "conf/.labels.json.Ab12Cd.tmp.old",
                                         "conf/.limits.json.Ab12Cd.tmp", "conf/labels.json.Ab12Cd.tmp"};
  for (const auto& name : leftovers) folder_.Put(name, "x");
  for (const auto& name : kept) folder_.Put(name, "x");
  int port = 0;
  auto daemon = StartServing(&port);
  // StartServing returned after the first reply, so the clean-up must be finished before the
  // program serves.
  for (const auto& name : leftovers) EXPECT_FALSE(basekit::Exists(folder_.PathOf(name))) << name;
  for (const auto& name : kept) EXPECT_TRUE(basekit::Exists(folder_.PathOf(name))) << name;
}

TEST_F(ProcessTest, WithoutLabelsOrPlayerItStillServes) {
  // Names no project, so there is no default set to restore from and the program runs with an
  // empty configuration.
  folder_.Put("conf/dsp.json", R"({"programmed":true})");
  PortHolder down;  // nobody serves the player there
  int port = down.Port();
  down.Close();
  PortHolder holder;
  const int own_port = holder.Port();
  holder.Close();
  Daemon daemon(folder_, Args(own_port), "127.0.0.1:" + std::to_string(port));
  Client client(own_port);
  ASSERT_TRUE(client.WaitReady()) << daemon.Err();
  labelsmithproto::AllLabels all;
  ASSERT_TRUE(client.All(&all).ok());
  EXPECT_EQ(all.matrices_size(), 0);
  EXPECT_EQ(client.Write("MATRIX", "in", 0, "x").error_message(), "not found or not writable");
  daemon.Signal(SIGTERM);
  ASSERT_EQ(daemon.Wait(10s), 0);
  const std::string dsp = folder_.PathOf("conf/dsp.json");
  // Without -verbose the line "Verbose : false" is still written, although the later start-up
  // message at the same level is not.
  for (const std::string& line : std::vector<std::string>{"[INFO] Verbose : false\n",
                                 "[ERROR] Cannot find DSP project in DSP configuration file " + dsp + "\n",
                                 "[ERROR] Cannot fix labels file\n",
                                 "[ERROR] Cannot create Labels Manager : cannot find DSP project in DSP "
                                 "configuration file " + dsp + "\n"}) {
    EXPECT_NE(daemon.Err().find(line), std::string::npos) << line << " in " << daemon.Err();
  }
  EXPECT_EQ(daemon.Err().find("Starting gRPC server"), std::string::npos);  // info: below the level
}

TEST_F(ProcessTest, ListensWhereTold) {
  PortHolder busy(/*listen_on_it=*/true);
  Daemon refused(folder_, Args(busy.Port()), player_.Address());
  ASSERT_EQ(refused.Wait(10s), 1);
  EXPECT_NE(refused.Err().find("[FATAL] Cannot create gRPC server : Cannot listen on 127.0.0.1:" +
                               std::to_string(busy.Port()) + "\n"),
            std::string::npos)
      << refused.Err();

  PortHolder holder;
  const int port = holder.Port();
  holder.Close();
  std::vector<std::string> args = Args(port);
  // Replaces the bare port after -http: the flag takes host:port as well.
  args[1] = "127.0.0.1:" + std::to_string(port);
  Daemon explicit_address(folder_, args, player_.Address());
  EXPECT_TRUE(Client(port).WaitReady()) << explicit_address.Err();
}

TEST_F(ProcessTest, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::vector<std::string> err_parts;
  };
  // The version goes to standard output with status 0; a wrong flag and -h both print the usage to
  // standard error with status 2. Err is checked by parts, since the usage text holds more than is
  // listed.
  const std::vector<Case> cases = {
      {{"-v"}, 0, "0.0.3\n", {}},
      {{"-nope"}, 2, "", {"flag provided but not defined: -nope\n", "Usage of "}},
      {{"-h"},
       2,
       "",
       {"grpc server's http port (default \"9876\")",
        "labels file (default \"/etc/vantrel/configurations/labels.json\")",
        "(default \"/etc/vantrel/configurations/dsp.json\")", "(default \"/lower/etc/vantrel/labels\")",
        "prints current version", "show additional logs to console"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Daemon daemon(folder_, c.args, player_.Address());
    ASSERT_EQ(daemon.Wait(10s), c.status);
    EXPECT_EQ(daemon.Out(), c.out);
    for (const auto& part : c.err_parts) EXPECT_NE(daemon.Err().find(part), std::string::npos) << daemon.Err();
  }
}

// The program renames one channel over and over and is killed at a random moment, several times:
// the file always parses, keeps its shape, and holds the last acknowledged name or the one in flight.
TEST_F(ProcessTest, AKillDuringASaveNeverTearsTheFile) {
  std::mt19937 random(std::random_device{}());
  int acknowledged = -1;  // the number of the last acknowledged name, -1 for the default set's
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    int port = 0;
    // Each round after the first starts on the file the last kill left behind, so the program also
    // has to accept that file and keep its names.
    auto daemon = StartServing(&port);
    std::atomic<int> last{acknowledged};
    std::jthread writer([&] {
      Client client(port);
      for (int i = last + 1;; ++i) {
        if (!client.Write("MATRIX", "out", 0, "name-" + std::to_string(i)).ok()) return;  // the program is gone
        last = i;
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(30, 300)(random)));
    daemon->Signal(SIGKILL);
    // -1 stands for death by a signal rather than an exit status.
    EXPECT_EQ(daemon->Wait(10s), -1);
    // Joined before last is read, so its value is final.
    writer.join();

    const std::string text = folder_.Read("conf/labels.json");
    ASSERT_TRUE(ValidateLabelsSchema(text)) << text;
    auto labels = confsections::ParseSection<confsections::LabelsConfiguration>(text);
    ASSERT_TRUE(labels) << labels.error().Text();
    const std::string name = labels->at("MATRIX").Out[0].Labels.at(0);
    const std::string done = last < 0 ? "Output 1" : "name-" + std::to_string(last);
    // The program may have saved a name whose reply did not get out. With last at 41 the file may
    // hold name-41 or name-42, but nothing older or newer.
    const std::string in_flight = "name-" + std::to_string(last + 1);
    EXPECT_TRUE(name == done || name == in_flight) << name << " after " << done;
    EXPECT_EQ(labels->at("INPATCH").In.size(), 6u);  // the rest is whole
    // A saved name counts as done even if unacknowledged: with name-42 in the file the next round
    // starts at 43, otherwise it starts at 42 again.
    acknowledged = name == in_flight ? last + 1 : last.load();
  }
  // The count starts at -1, so this asks for at least two names, name-0 and name-1, and rules out
  // a run in which the writer got nowhere.
  EXPECT_GT(acknowledged, 0);
}

}  // namespace
}  // namespace labelsmith
