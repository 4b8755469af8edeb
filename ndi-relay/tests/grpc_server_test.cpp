/*
 * Runs GrpcServer in a background thread and talks to it over loopback with a real gRPC client.
 * Start() launches the task; a test then steps through its pauses by waiting until it sleeps on
 * the manual clock and advancing that clock. Stop() requests the end and joins the thread, and
 * only then is the result read. The shared state and the recorder belong to the fixture, so tests
 * set sources and flags directly and watch what the server makes of them.
 */
#include "src/grpc_server.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "ndi-proto.grpc.pb.h"
#include "progtest/port.h"
#include "progtest/temp_folder.h"
#include "tests/recording_logger.h"

namespace ndirelay {
namespace {

using namespace std::chrono_literals;
using testing::Recorder;
using testing::TestClock;

// The fields are address, id and name. The id is the position in the list as text, so it can
// change between searches while the name stays.
const Source kA{"10.0.0.1:5961", "0", "STUDIO (A)"};
const Source kB{"10.0.0.2:5961", "1", "STUDIO (B)"};

// GrpcServer as the server task runs it, on a port of its own and the pauses on a manual clock.
class NdiRelayGrpcServer : public ::testing::Test {
 protected:
  // Runs even after a failed ASSERT. The jthread's own destructor would not do: it signals its own
  // stop token, not the one from stop that the server watches, and would then wait for ever.
  void TearDown() override { Stop(); }

  void Start(std::string address = "", std::string file_path = "") {
    if (address.empty()) address = "127.0.0.1:" + std::to_string(port.Port());
    if (file_path.empty()) file_path = path;
    // Both strings are captured by copy, because the parameters are gone while the thread still
    // runs.
    task = std::jthread([this, address, file_path] {
      // The token comes from stop as it is now, so a test that starts the server again must assign
      // a new stop source first. The result is written in this thread and may be read only after a
      // join.
      result = GrpcServer(address, file_path, {state, spacing, recorder.logger, clock}, stop.get_token());
    });
  }

  basekit::Result<void> Stop() {
    stop.request_stop();
    // A test may stop the server itself and TearDown() then calls this again; the second call
    // finds nothing to join and returns the same result.
    if (task.joinable()) task.join();
    return result.value_or(basekit::Result<void>{});
  }

  bool Listening() { return progtest::WaitForPort(port.Port(), 0ms); }

  ndiproto::NdiStatus Status() {
    // The server starts in another thread, so a call made at once could come before it listens.
    EXPECT_TRUE(progtest::WaitForPort(port.Port()));
    auto stub = ndiproto::NdiService::NewStub(grpc::CreateChannel(
        "127.0.0.1:" + std::to_string(port.Port()), grpc::InsecureChannelCredentials()));
    grpc::ClientContext context;
    ndiproto::EmptyMessage request;
    ndiproto::NdiStatus reply;
    EXPECT_TRUE(stub->GetStatus(&context, request, &reply).ok());
    return reply;
  }

  // Does not wait for the port, so the caller must know that the server is up. The status is
  // returned unchecked because some tests expect a failure.
  grpc::Status Connect(const std::string& id) {
    auto stub = ndiproto::NdiService::NewStub(grpc::CreateChannel(
        "127.0.0.1:" + std::to_string(port.Port()), grpc::InsecureChannelCredentials()));
    grpc::ClientContext context;
    ndiproto::String request;
    request.set_value(id);
    ndiproto::EmptyMessage reply;
    return stub->Connect(&context, request, &reply);
  }

  std::string Saved() { return folder.Read("last_connection_data.txt"); }

  TestClock wall;
  Recorder recorder{wall, 0};
  basekit::ManualClock clock;
  SharedState state{recorder.logger};
  MessageSpacing spacing{clock};
  progtest::TempFolder folder{"ndirelay_server"};
  std::string path = folder.PathOf("last_connection_data.txt");
  progtest::PortHolder port;
  std::stop_source stop;
  std::optional<basekit::Result<void>> result;
  // Declared last so that it is destroyed first, and joined, before the members the server task
  // refers to.
  std::jthread task;

  // The port is given up before each test, since GrpcServer has to bind that same number.
  void SetUp() override { port.Close(); }
};

TEST_F(NdiRelayGrpcServer, SavedSourceFoundAfterThePauseIsSelectedBeforeServing) {
  folder.Put("last_connection_data.txt", "STUDIO (B)");
  state.initialize_state();
  state.updateSources({kB});
  Start();

  // Advancing before the task sleeps would lose the 15 s and leave it waiting, so each Advance()
  // follows such a wait.
  clock.WaitForSleepers(1);
  EXPECT_FALSE(Listening()) << "nothing listens during the pause";
  // The list held at the end of the pause decides: the source moved to another position meanwhile.
  state.updateSources({{kB.ip, "0", kB.name}, {kA.ip, "1", kA.name}});
  clock.Advance(15s);

  clock.WaitForSleepers(1);
  // The file holds only a name. kB was listed with id "1" at the start and with "0" now, and the
  // id comes from the newer list.
  EXPECT_EQ(state.getCurrentConnection(), (std::vector<Source>{{kB.ip, "0", kB.name}}));
  EXPECT_FALSE(state.getRunning()) << "the flags follow the 1 s pause";
  EXPECT_FALSE(Listening());
  // Raised during the 1 s pause to show that the server lowers it afterwards.
  state.updateDisconnect(true);
  clock.Advance(1s);

  const ndiproto::NdiStatus status = Status();
  EXPECT_TRUE(status.running());
  EXPECT_EQ(status.connectedsource().name(), "STUDIO (B)");
  EXPECT_FALSE(state.getDisconnect());
  EXPECT_EQ(Saved(), "STUDIO (B)") << "the file keeps the name";
  for (const std::string message :
       {"Trovata vecchia risorsa con nome: STUDIO (B)", "Mi riconnetto alla risorsa con nome: STUDIO (B)", "Ed id 0",
        "Procedo alla riconnessione...", "Riconnessione avviata, startup GRPC server.", "Server listening"})
    EXPECT_EQ(recorder.Count(message), 1u) << message;
  EXPECT_TRUE(recorder.Texts()[0].starts_with("GrpcServer:"));
}

TEST_F(NdiRelayGrpcServer, SavedNameNotFoundEmptiesTheFileAndChangesNoFlag) {
  struct Case {
    const char* what;
    std::string saved;
  };
  const Case cases[] = {
      {"another letter case", "studio (b)"},
      {"a trailing blank", "STUDIO (B) "},
      {"two lines are joined without their line end", "STUDIO\n(B)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder.Put("last_connection_data.txt", c.saved);
    state.initialize_state();
    state.updateSources({kA, kB, {"10.0.0.3:5961", "2", "STUDIO (B)x"}});
    // A stop source that was used stays stopped, so each round needs a new one or the server would
    // end at once.
    stop = std::stop_source();
    recorder.Clear();
    Start();
    clock.WaitForSleepers(1);
    // The list is compared only after the full pause, even for a name that turns out to be
    // missing.
    clock.Advance(15s);
    EXPECT_FALSE(Status().running());
    EXPECT_EQ(Saved(), "");
    EXPECT_TRUE(state.getCurrentConnection().empty());
    EXPECT_EQ(recorder.Count("Risorsa non trovata, pulisco il file"), 1u);
    ASSERT_TRUE(Stop());
  }
}

TEST_F(NdiRelayGrpcServer, NothingSavedServesAtOnceAndStoppingKeepsTheFile) {
  folder.Put(".last_connection_data.txt.Ab12Cd.tmp", "STUDIO (A");  // what a kill during a write leaves
  Start();
  EXPECT_FALSE(Status().running());
  // With no name saved both pauses are skipped: the server already answered although nobody moved
  // the clock.
  EXPECT_EQ(clock.Sleepers(), 0u);
  EXPECT_EQ(recorder.Count("Riconnessione avviata, startup GRPC server."), 1u);
  EXPECT_EQ(recorder.Count("Trovata vecchia risorsa con nome: "), 0u);
  EXPECT_FALSE(folder.Has(".last_connection_data.txt.Ab12Cd.tmp"));

  state.updateSources({kA});
  ASSERT_TRUE(progtest::WaitForPort(port.Port()));
  // Connect blocks in its pause until the clock moves, so it needs its own thread while this one
  // advances the clock.
  std::jthread connect([&] { EXPECT_TRUE(Connect("0").ok()); });
  clock.WaitForSleepers(1);  // Connect's pause, on the same clock
  clock.Advance(1s);
  connect.join();
  EXPECT_EQ(Saved(), "STUDIO (A)");

  ASSERT_TRUE(Stop());
  EXPECT_EQ(Saved(), "STUDIO (A)") << "the next start reconnects from it";
  EXPECT_EQ(recorder.Count("Server Shutdown"), 1u);
}

TEST_F(NdiRelayGrpcServer, WithoutAUsableFileItServesAndConnectFails) {
  Start("", folder.PathOf("missing/last_connection_data.txt"));
  EXPECT_FALSE(Status().running());
  state.updateSources({kA});
  // Called in the test's own thread with nobody to advance the clock, so the failed write has to
  // end the call before its pause.
  const grpc::Status connect = Connect("0");
  EXPECT_EQ(connect.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(connect.error_message(), "Exception in Connect: Errore nella scrittura sul file");
  EXPECT_EQ(recorder.Count("Impossibile creare il file del salvataggio delle sorgenti"), 1u);
}

TEST_F(NdiRelayGrpcServer, UnreadableFileCountsAsNothingSaved) {
  std::filesystem::create_directory(path);  // opens for reading, cannot be read
  Start();
  EXPECT_FALSE(Status().running());
  EXPECT_EQ(recorder.Count("Errore nell'apertura del file per la lettura"), 1u);
}

TEST_F(NdiRelayGrpcServer, AnAddressThatCannotBeServedIsLoggedAndReturned) {
  progtest::PortHolder busy(true);
  const std::string busy_address = "127.0.0.1:" + std::to_string(busy.Port());
  for (const std::string& address : {busy_address, std::string("0.0.0.0:abc")}) {
    SCOPED_TRACE(address);
    stop = std::stop_source();
    recorder.Clear();
    Start(address);
    // Joined without a stop request: the server must return by itself when it cannot listen.
    task.join();
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().Text(), "Cannot listen on " + address);
    EXPECT_EQ(recorder.Count("Cannot listen on " + address), 1u);
    const std::vector<std::string> lines = recorder.Lines();
    EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& line) {
      return line.starts_with("\x1b[31m") && line.find("Cannot listen on " + address) != std::string::npos;
    })) << "an error line";
  }
}

}  // namespace
}  // namespace ndirelay
