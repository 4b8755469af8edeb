// The built powerwatch program on a free port, driven by a generated client of its contract, with
// simhal as the hardware daemon and a fake configuration hub, both reached through the
// <KEY>_GRPC_SERVER_URL overrides. The watchdog's programs are the committed stand-ins.

#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hub.h"
#include "powerwatch.grpc.pb.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "simhal/simhal.h"
#include "support.h"

namespace powerwatch {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using progtest::PortHolder;
using Daemon = progtest::Program;

// Thin blocking client of the contract. Both calls hand back the raw grpc::Status, so a test can
// check the code and the message text as well as success. Each call builds its own ClientContext,
// because gRPC does not allow one to be used for a second call.
class Client {
 public:
  // Creating the channel does not connect yet, so a client may be built right after the program is
  // launched; the first call makes the connection.
  explicit Client(int port)
      : stub_(powerwatchproto::PowerwatchService::NewStub(
            grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()))) {}

  grpc::Status Set(bool active, float db, int minutes) {
    powerwatchproto::StandbyConfiguration request;
    request.set_active(active);
    request.set_dbthreshold(db);
    request.set_timethreshold(minutes);
    grpc::ClientContext context;
    Deadline(context);
    powerwatchproto::EmptyMessage reply;
    return stub_->SetAutostandbyConfig(&context, request, &reply);
  }
  grpc::Status Get(powerwatchproto::StandbyConfiguration* reply) {
    grpc::ClientContext context;
    Deadline(context);
    return stub_->GetAutostandbyConfig(&context, powerwatchproto::EmptyMessage(), reply);
  }

 private:
  // Waits for the program to listen, but never for ever.
  static void Deadline(grpc::ClientContext& context) {
    // By default a call fails at once with UNAVAILABLE when the connection is refused, which would
    // happen while the program is still starting. With this set, the call stays queued until the
    // channel is connected or the deadline passes.
    context.set_wait_for_ready(true);
    // The deadline is a point in time and not a duration, so it is worked out anew for each call.
    context.set_deadline(std::chrono::system_clock::now() + 10s);
  }
  std::unique_ptr<powerwatchproto::PowerwatchService::Stub> stub_;
};

// Starts the fake hub and the simulated hardware daemon before any test body, so that their
// addresses are known when the program is launched. The tests keep the program in a local
// variable, which is destroyed before the fixture's members.
class ProcessTest : public ::testing::Test {
 protected:
  ProcessTest() {
    // EXPECT_ and ADD_FAILURE are used here because the ASSERT_ macros return from the function
    // and do not compile in a constructor.
    EXPECT_TRUE(testing::kRebootGuard);
    auto hal = simhal::SimHal::Start({.notification_address = hub_.fake.Address(), .autosend_interval = 20ms});
    if (!hal) {
      ADD_FAILURE() << hal.error().Text();
      return;
    }
    hal_ = std::move(*hal);
    // A device with a module, the usual case. A test that needs another device overwrites the file
    // before it starts the program.
    folder_.Put("amplifier.json", R"({"module1":"DA4","in-channels":2})");
  }

  // Passes the arguments on exactly as given and adds only the environment, so a test can check a
  // bare command line or leave out options that Serve would set.
  std::unique_ptr<Daemon> Start(std::vector<std::string> args) {
    auto daemon = std::make_unique<Daemon>(POWERWATCH_BINARY, args, progtest::NextRunFiles(folder_.Root()),
                                           Daemon::Env{
                                               {"DSP_GRPC_SERVER_URL", hal_->Address()},
                                               {"NOTIFICATION_GRPC_SERVER_URL", hub_.fake.Address()},
                                               {"POWERWATCH_STANDIN_LOG", folder_.Path("standins.log")},
                                           });
    EXPECT_TRUE(daemon->Started()) << daemon->StartError();
    return daemon;
  }

  // The program serving on a free port, with every file and program of the board replaced.
  std::unique_ptr<Daemon> Serve(std::vector<std::string> extra = {}) {
    // The holder finds a free port. The number is read first and the holder closed before the
    // launch, because the program has to bind the port itself: a port still held by a listener
    // makes it exit with status 1.
    PortHolder port;
    port_ = port.Port();
    port.Close();
    std::vector<std::string> args = {"-http",     std::to_string(port_),
                                      "-conf",     folder_.Path("limits.json"),
                                      "-amplifier", folder_.Path("amplifier.json"),
                                      "-meminfo",  folder_.Path("meminfo"),
                                      "-top",      testing::Standin("top"),
                                      "-reboot",   testing::Standin("umount-and-reboot.sh"),
                                      "-memdump",  folder_.Path("mem.dump")};
    args.insert(args.end(), extra.begin(), extra.end());
    return Start(args);
  }

  // Members are destroyed in reverse order, so hal_ goes before hub_, whose address it was given
  // for its notifications. Keep hub_ declared first.
  testing::TempFolder folder_;
  testing::Hub hub_;
  std::unique_ptr<simhal::SimHal> hal_;
  // Set by Serve, so a Client must be built after that call.
  int port_ = 0;
};

TEST_F(ProcessTest, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // the start of standard output
    std::string err;  // a part of standard error
  };
  // "-help" is an option of the program: it prints the version and usage to standard output and
  // exits with 0. "-h" is not one, so usage goes to standard error with status 2. For -mempoll,
  // "often" fails as a number, while "0" parses and is then refused by the minimum of 1 minute.
  const Case cases[] = {
      {{"-v"}, 0, "1.1.0\n", ""},
      {{"-help"}, 0, "Version 1.1.0\nUsage of " POWERWATCH_BINARY ":\n", ""},
      {{"-nosuchoption"}, 2, "", "flag provided but not defined: -nosuchoption\nUsage of "},
      {{"-mempoll", "often"}, 2, "", "invalid value \"often\" for flag -mempoll: parse error"},
      {{"-mempoll", "0"}, 2, "", "invalid value \"0\" for flag -mempoll: the polling interval must be at least 1 minute"},
      {{"-h"}, 2, "", "Usage of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    auto daemon = Start(c.args);
    EXPECT_EQ(daemon->Wait(), c.status);
    EXPECT_THAT(daemon->Out(), StartsWith(c.out));
    EXPECT_THAT(daemon->Err(), HasSubstr(c.err));
  }
  // The table compares only the start of the help text, so the option list is searched in a run of
  // its own.
  auto help = Start({"-help"});
  ASSERT_EQ(help->Wait(), 0);
  // The tab after "-v" matters: a plain "-v" would also be found inside "-verbose".
  for (const char* option : {"-http string", "-conf string", "-v\t", "-verbose", "-help", "-memcheck", "-mempoll int",
                             "-memlimit int"}) {
    EXPECT_THAT(help->Out(), HasSubstr(option));
  }
}

TEST_F(ProcessTest, ServesTheContract) {
  auto daemon = Serve();
  Client client(port_);
  powerwatchproto::StandbyConfiguration got;
  // Doubles as the wait for the start: it succeeds only once the program serves, so the settings
  // file can be read below without a delay.
  ASSERT_TRUE(client.Get(&got).ok()) << daemon->Err();
  EXPECT_FALSE(got.active());
  EXPECT_EQ(got.dbthreshold(), -80);
  EXPECT_EQ(got.timethreshold(), 10);
  EXPECT_EQ(folder_.Read("limits.json"), R"({"autostandby":{"active":false,"signalThreshold":-80,"activationTime":10}})")
      << "a missing settings file is replaced by the defaults";

  constexpr const char* kDb = "out-of-bounds dB threshold (must be > -100 and < 0)";
  constexpr const char* kTime = "out-of-bounds time threshold (must be > 1 second and < 10 minutes)";
  struct Case {
    float db;
    int minutes;
    const char* error;
  };
  // The dB bounds are exclusive: -100 and 0 are refused, -99.5 and -0.5 pass. The time bounds are
  // inclusive: 1 and 600 pass, 0 and 601 do not. NaN has its own row because each ordered
  // comparison with it is false, so a check that only looks for values outside the range would let
  // it through.
  const Case cases[] = {
      {-100, 10, kDb}, {0, 10, kDb}, {std::numeric_limits<float>::quiet_NaN(), 10, kDb},
      {-50, 0, kTime}, {-50, 601, kTime}, {-99.5F, 1, nullptr}, {-0.5F, 600, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.db << " dB, " << c.minutes << " minutes");
    const grpc::Status status = client.Set(true, c.db, c.minutes);
    if (c.error != nullptr) {
      EXPECT_EQ(status.error_code(), grpc::StatusCode::UNKNOWN);
      EXPECT_EQ(status.error_message(), c.error);
    } else {
      EXPECT_TRUE(status.ok()) << status.error_message();
    }
  }
  // Differs from the last accepted row (-0.5 and 600), so the values read back must come from this
  // call. -62.5 is exact in a float, which allows the equality check and the literal file text.
  ASSERT_TRUE(client.Set(true, -62.5F, 15).ok());
  ASSERT_TRUE(client.Get(&got).ok());
  EXPECT_TRUE(got.active());
  EXPECT_EQ(got.dbthreshold(), -62.5F);
  EXPECT_EQ(got.timethreshold(), 15);
  EXPECT_EQ(folder_.Read("limits.json"), R"({"autostandby":{"active":true,"signalThreshold":-62.5,"activationTime":15}})");

  // Disabling while the module is off powers it up.
  hal_->SetPower(false);
  // Drops the power requests made so far, so that the one counted below can only come from
  // disabling.
  hal_->ClearCalls();
  ASSERT_TRUE(client.Set(false, -62.5F, 15).ok());
  // Read without waiting: the power request has to reach the hardware daemon before the reply to
  // Set does.
  ASSERT_EQ(hal_->Calls("Power").size(), 1u);
  EXPECT_EQ(hal_->Calls("Power").at(0).request, R"(Parameter: "1")");

  EXPECT_EQ(hal_->Calls("StartAutosendData").size(), 0u) << "asked for once, at start, before ClearCalls";
  daemon->Signal(SIGTERM);
  EXPECT_EQ(daemon->Wait(), 0);
  // Quiet unless verbose: the one info line before the level is set, then warnings and errors only.
  const std::string err = daemon->Err();
  EXPECT_THAT(err, HasSubstr("[INFO] Verbose : false\n"));
  EXPECT_THAT(err, HasSubstr("[ERROR] error reading configuration file " + folder_.Path("limits.json") + ": open "));
  EXPECT_THAT(err, Not(HasSubstr("[INFO] starting gRPC server")));
  EXPECT_THAT(err, Not(HasSubstr("[DEBUG]")));
  EXPECT_FALSE(folder_.Exists("standins.log")) << "no memory check without memcheck";
}

// What a kill left of the settings' and the memory listing's writes is gone after a start; files of
// similar names and other programs' temporaries in the same folder stay.
TEST_F(ProcessTest, TheLeftoversOfItsWritesAreRemovedAtStart) {
  // The pattern is a dot, the name of a file this run writes, a dot, six characters and ".tmp".
  // The kept names each miss one part: the six characters, the ending, a file the program writes,
  // or the leading dot. The memory listing's leftover goes even though -memcheck is not given.
  const std::vector<std::string> leftovers = {".limits.json.Ab12Cd.tmp", ".mem.dump.000000.tmp"};
  const std::vector<std::string> kept = {".limits.json.tmp", ".limits.json.Ab12Cd.tmp.1", ".amplifier.json.Ab12Cd.tmp",
                                         "limits.json.Ab12Cd.tmp"};
  for (const auto& name : leftovers) folder_.Put(name, "x");
  for (const auto& name : kept) folder_.Put(name, "x");
  auto daemon = Serve();
  Client client(port_);
  powerwatchproto::StandbyConfiguration got;
  ASSERT_TRUE(client.Get(&got).ok()) << daemon->Err();
  for (const auto& name : leftovers) EXPECT_FALSE(basekit::Exists(folder_.Path(name))) << name;
  for (const auto& name : kept) EXPECT_TRUE(basekit::Exists(folder_.Path(name))) << name;
}

TEST_F(ProcessTest, VerboseLogsEverything) {
  auto daemon = Serve({"-verbose"});
  Client client(port_);
  powerwatchproto::StandbyConfiguration got;
  ASSERT_TRUE(client.Get(&got).ok()) << daemon->Err();
  // An answered Get only shows that the server is up. The open stream shows that the receiver task
  // runs too, so its lines are not cut off by the signal.
  ASSERT_TRUE(hal_->WaitForStreams("GetAutosendData", 1));
  // SIGINT here and SIGTERM in the contract test: both must end the program with status 0.
  daemon->Signal(SIGINT);
  EXPECT_EQ(daemon->Wait(), 0);
  const std::string err = daemon->Err();
  const std::vector<std::string> lines = {"[INFO] Verbose : true",
                                          "[INFO] starting with verbose logging",
                                          "[INFO] starting gRPC server on port " + std::to_string(port_),
                                          "[INFO] Built new Boardhal client",
                                          "[INFO] Built new notificator client",
                                          "[DEBUG] starting autosend receiver routine ...",
                                          "[INFO] started ControlRoutine ..."};
  for (const std::string& line : lines) {
    EXPECT_THAT(err, HasSubstr(line));
  }
}

TEST_F(ProcessTest, ADeviceWithoutAModuleKeepsAutoStandbyOff) {
  folder_.Put("amplifier.json", R"({"module1":"NONE","in-channels":2})");
  // Active in the file, and with a threshold other than the default -80. Reading back inactive
  // with -70 therefore shows that the file was loaded and only the switch was overridden.
  const std::string stored = R"({"autostandby":{"active":true,"signalThreshold":-70,"activationTime":5}})";
  folder_.Put("limits.json", stored);
  auto daemon = Serve();
  Client client(port_);
  powerwatchproto::StandbyConfiguration got;
  ASSERT_TRUE(client.Get(&got).ok()) << daemon->Err();
  EXPECT_FALSE(got.active());
  EXPECT_EQ(got.dbthreshold(), -70);
  // Both thresholds are within their ranges, so the missing module is the only ground for refusal.
  const grpc::Status set = client.Set(true, -60, 5);
  EXPECT_EQ(set.error_code(), grpc::StatusCode::UNKNOWN);
  EXPECT_EQ(set.error_message(), "no amplifier module : NONE");
  EXPECT_EQ(folder_.Read("limits.json"), stored);
}

TEST_F(ProcessTest, StartFailuresEndTheProgram) {
  {
    // Listens until the end of the block, so the port stays taken for the program's whole run.
    PortHolder busy(/*listen_on_it=*/true);
    auto daemon = Start({"-http", std::to_string(busy.Port()), "-conf", folder_.Path("limits.json"), "-amplifier",
                         folder_.Path("amplifier.json"), "-reboot", testing::Standin("umount-and-reboot.sh")});
    EXPECT_EQ(daemon->Wait(), 1);
    EXPECT_THAT(daemon->Err(),
                HasSubstr("[FATAL] error creating grpc server: Cannot listen on 127.0.0.1:" + std::to_string(busy.Port())));
  }
  {
    // Unlike missing settings, which are replaced by defaults, a missing amplifier file ends the
    // program. The same cause is logged twice, as the read error and as the fatal one.
    auto daemon = Start({"-http", "0", "-conf", folder_.Path("limits.json"), "-amplifier", folder_.Path("missing.json"),
                         "-reboot", testing::Standin("umount-and-reboot.sh")});
    EXPECT_EQ(daemon->Wait(), 1);
    const std::string open = "open " + folder_.Path("missing.json") + ": no such file or directory";
    EXPECT_THAT(daemon->Err(), AllOf(HasSubstr("[ERROR] cannot read amplifier configuration : " + open),
                                     HasSubstr("[FATAL] error creating grpc server: " + open)));
  }
}

}  // namespace
}  // namespace powerwatch
