/*
 * Calls the NDI control service through a real gRPC client on loopback and checks each answer
 * together with the shared state, the saved file and the log. The tests play the part of the main
 * loop by setting sources and flags in the state directly. Time comes from a TestClock that moves
 * when a test advances it or the service pauses, so limits of several seconds are checked exactly
 * and without waiting. Selection calls leave a time stamp that decides whether the next one is
 * accepted, so the order of calls and clock steps within a test is part of what it checks.
 */
#include "src/service.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "ndi-proto.grpc.pb.h"
#include "progtest/temp_folder.h"
#include "rpc/server.h"
#include "tests/recording_logger.h"

namespace ndirelay {
namespace {

using namespace std::chrono_literals;
using testing::Recorder;
using testing::TestClock;

// The fields are address, id and name, in that order. The ids are fixed here and need not match
// the position in a list.
const Source kA{"10.0.0.1:5961", "0", "STUDIO (A)"};
const Source kB{"10.0.0.2:5961", "1", "STUDIO (B)"};
const std::string kRule(72, '=');
constexpr const char* kTooMany = "Too many messages. Wait please.";

// Holds the two parts of a grpc::Status that the tests compare, in a type that has equality and
// can be printed.
struct Reply {
  grpc::StatusCode code;
  std::string message;
  bool operator==(const Reply&) const = default;
};
// Lets gtest show a mismatch in readable form; the code prints as its number, so an INTERNAL reply
// starts with {13.
std::ostream& operator<<(std::ostream& out, const Reply& reply) {
  return out << "{" << reply.code << ", \"" << reply.message << "\"}";
}
const Reply kOk{grpc::StatusCode::OK, ""};
Reply Internal(std::string text) { return {grpc::StatusCode::INTERNAL, std::move(text)}; }

// The service on a free loopback port, its state, spacing and file in reach, called by a real client.
class NdiRelayService : public ::testing::Test {
 protected:
  void SetUp() override {
    file.emplace(folder.PathOf("last_connection_data.txt"), recorder.logger);
    Serve(&*file);
  }

  // Can be called again within a test to swap the file handler; a null handler stands for no file.
  // The old server goes first because it was given a raw pointer to the service that the next line
  // replaces.
  void Serve(FileHandler* handler) {
    server.reset();
    service = MakeNDIServiceImplementation({state, spacing, handler, recorder.logger, clock, stop.get_token()});
    // Port 0 lets the system pick a free port, which the client then takes from Port().
    auto started = rpc::Server::Start("127.0.0.1:0", {service.get()});
    ASSERT_TRUE(started) << started.error().Text();
    server = std::move(*started);
    stub = ndiproto::NdiService::NewStub(
        grpc::CreateChannel("127.0.0.1:" + std::to_string(server->Port()), grpc::InsecureChannelCredentials()));
  }

  static Reply Of(const grpc::Status& status) { return {status.error_code(), status.error_message()}; }

  Reply Connect(const std::string& id) {
    grpc::ClientContext context;
    ndiproto::String request;
    request.set_value(id);
    ndiproto::EmptyMessage reply;
    return Of(stub->Connect(&context, request, &reply));
  }
  Reply Disconnect() {
    grpc::ClientContext context;
    ndiproto::EmptyMessage request, reply;
    return Of(stub->Disconnect(&context, request, &reply));
  }
  Reply SetRunning(bool value) {
    grpc::ClientContext context;
    ndiproto::Boolean request;
    request.set_value(value);
    ndiproto::EmptyMessage reply;
    return Of(stub->SetRunning(&context, request, &reply));
  }
  ndiproto::NdiStatus Status() {
    grpc::ClientContext context;
    ndiproto::EmptyMessage request;
    ndiproto::NdiStatus reply;
    EXPECT_TRUE(stub->GetStatus(&context, request, &reply).ok());
    return reply;
  }
  std::vector<Source> Sources() {
    grpc::ClientContext context;
    ndiproto::EmptyMessage request;
    ndiproto::NdiSources reply;
    EXPECT_TRUE(stub->GetSources(&context, request, &reply).ok());
    std::vector<Source> sources;
    for (const auto& s : reply.sources()) sources.push_back({s.ip(), s.id(), s.name()});
    return sources;
  }
  // Asks GetFind when find is true and GetRunning otherwise, so one loop can test both calls.
  bool Flag(bool find) {
    grpc::ClientContext context;
    ndiproto::EmptyMessage request;
    ndiproto::Boolean reply;
    const grpc::Status status =
        find ? stub->GetFind(&context, request, &reply) : stub->GetRunning(&context, request, &reply);
    EXPECT_TRUE(status.ok());
    return reply.value();
  }
  std::string Saved() { return folder.Read("last_connection_data.txt"); }

  // The order of these members matters. Later ones are built on the clock and the logger, and
  // destruction runs backwards: the stub and the server end before the service, and the service
  // before the state and file it uses.
  TestClock clock;
  Recorder recorder{clock, 0};
  SharedState state{recorder.logger};
  MessageSpacing spacing{clock};
  std::stop_source stop;
  progtest::TempFolder folder{"ndirelay_service"};
  std::optional<FileHandler> file;
  std::unique_ptr<grpc::Service> service;
  std::unique_ptr<rpc::Server> server;
  std::unique_ptr<ndiproto::NdiService::Stub> stub;
};

TEST_F(NdiRelayService, ConnectChoosesTheSourceAndSavesItsName) {
  state.initialize_state();
  state.updateSources({kA, kB});
  const auto before = clock.Now();

  EXPECT_EQ(Connect("1"), kOk);
  EXPECT_EQ(Saved(), "STUDIO (B)");
  EXPECT_EQ(state.getCurrentConnection(), std::vector{kB});
  EXPECT_TRUE(state.getRunning());
  EXPECT_FALSE(state.getDisconnect());
  EXPECT_FALSE(state.getConnected()) << "only the main loop raises it";
  // The service's pause moves the TestClock on by its full length at once, so the difference is
  // exactly 1 s although hardly any real time passes.
  EXPECT_EQ(clock.Now() - before, 1s) << "the pause before the flags";

  const ndiproto::NdiStatus status = Status();
  EXPECT_TRUE(status.running());
  EXPECT_TRUE(status.has_connectedsource());
  EXPECT_EQ(status.connectedsource().name(), "STUDIO (B)");
  EXPECT_EQ(status.connectedsource().id(), "1");
  EXPECT_EQ(status.connectedsource().ip(), "10.0.0.2:5961");
  EXPECT_EQ(recorder.Count("Connect"), 1u);
}

TEST_F(NdiRelayService, DisconnectDropsTheChoiceAndEmptiesTheFile) {
  state.updateSources({kA, kB});
  ASSERT_EQ(Connect("0"), kOk);
  // Stands in for the main loop, which would raise this flag once playback runs, so that the test
  // can see Disconnect lower it.
  state.updateConnected(true);
  // Without this step the Disconnect would fall within 11 s of the Connect and be refused.
  clock.Advance(11s);

  EXPECT_EQ(Disconnect(), kOk);
  EXPECT_EQ(Saved(), "");
  EXPECT_FALSE(state.getRunning());
  EXPECT_TRUE(state.getDisconnect());
  EXPECT_FALSE(state.getConnected());
  EXPECT_TRUE(state.getCurrentConnection().empty());
  // The whole block is one log message: a rule of 72 signs, the title, the lines of the call and
  // the rule again.
  EXPECT_EQ(recorder.Count("\n" + kRule + "\nState\nDisconnect\n1\nSetRunning: 0\n" + kRule + "\n"), 1u);
  EXPECT_FALSE(Status().has_connectedsource());
}

TEST_F(NdiRelayService, SelectionCallsAreSpacedByElevenSeconds) {
  // The first call moves the stamp; the second comes 10 s after it (refused), then 11 s (accepted).
  struct Case {
    const char* what;
    bool first_connect;
    bool second_connect;
  };
  // Connect then Connect is left out because the second would be refused for a running playback,
  // with another message, before spacing could show.
  const Case cases[] = {
      {"Connect then Disconnect", true, false},
      {"Disconnect then Connect", false, true},
      {"Disconnect then Disconnect", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the same flags whatever the one before left; the second case, for
    // instance, ends connected.
    state.initialize_state();
    state.updateSources({kA, kB});
    clock.Advance(30s);  // whatever came before is long past
    auto call = [&](bool connect) { return connect ? Connect("0") : Disconnect(); };
    const auto stamp = clock.Now();
    ASSERT_EQ(call(c.first_connect), kOk);
    // Steps to exactly 10 s after the stamp, whatever the first call used up itself: after a
    // Connect, whose pause took 1 s, this advances 9 s.
    clock.Advance(stamp + 10s - clock.Now());
    EXPECT_EQ(call(c.second_connect), Internal(kTooMany));
    clock.Advance(1s);
    // Accepted at 11 s although a call was refused at 10 s, so a refused Connect or Disconnect
    // does not move the stamp.
    EXPECT_EQ(call(c.second_connect), kOk);
  }
}

TEST_F(NdiRelayService, UnknownIdAnswersNotFoundAndStillHoldsTheNextRequest) {
  state.updateSources({kA, kB});
  // Ids are compared as text: " 1" and "01" would equal 1 as numbers but do not match the id "1".
  for (const std::string id : {"7", "", " 1", "01"}) {
    SCOPED_TRACE("id '" + id + "'");
    // Needed in each round, because a Connect answered with NOT_FOUND moves the stamp too.
    clock.Advance(11s);
    EXPECT_EQ(Connect(id), (Reply{grpc::StatusCode::NOT_FOUND, "Source not found"}));
    EXPECT_EQ(recorder.Count("Source not found with ID: " + id), 1u);
    EXPECT_TRUE(state.getCurrentConnection().empty());
    EXPECT_FALSE(state.getRunning());
  }
  // Counted from the last unknown id: 10 s is too early for either call, and one second more is
  // enough.
  clock.Advance(10s);
  EXPECT_EQ(Connect("1"), Internal(kTooMany));
  EXPECT_EQ(Disconnect(), Internal(kTooMany));
  clock.Advance(1s);
  EXPECT_EQ(Connect("1"), kOk);
}

TEST_F(NdiRelayService, ConnectWhileRunningIsRefusedAtOnceAndMovesNoStamp) {
  state.updateSources({kA, kB});
  ASSERT_EQ(Connect("0"), kOk);
  clock.Advance(11s);
  // The spacing has run out by now, so the refusal comes from the running flag alone. Id "9" gets
  // the same answer as a known one, which shows that the flag is checked before the id is looked
  // up.
  for (const std::string id : {"0", "1", "9"}) EXPECT_EQ(Connect(id), Internal("Ehi bro, I'm already connected!."));
  EXPECT_EQ(state.getCurrentConnection(), std::vector{kA});
  EXPECT_EQ(Disconnect(), kOk) << "the refusals left the stamp where it was";
}

TEST_F(NdiRelayService, SetRunningIsSpacedBySixSecondsAndARefusalRestartsTheWait) {
  state.updateSources({kA});
  // Without a current source the calls would answer "No source selected" and hide the spacing
  // under test.
  state.updateCurrentConnectionFromSource(kA);
  EXPECT_EQ(SetRunning(true), kOk) << "the first call after start-up";
  clock.Advance(3s);
  EXPECT_EQ(SetRunning(true), Internal(kTooMany));
  // Unlike a refused Connect, a refused SetRunning moves the stamp. Calls at 0, 3, 7 and 13 s give
  // accepted, refused, refused and accepted, since the last is the first to come 6 s after its
  // predecessor.
  clock.Advance(4s);
  EXPECT_EQ(SetRunning(true), Internal(kTooMany)) << "7 s after the first, 4 s after the refused one";
  clock.Advance(6s);
  EXPECT_EQ(SetRunning(false), kOk);
  EXPECT_EQ(recorder.Count("\n" + kRule + "\nState\nSetRunning: 0\n" + kRule + "\n"), 1u);

  // SetRunning holds back a Connect or Disconnect too: they share the stamp.
  clock.Advance(10s);
  // 10 s would satisfy SetRunning's own limit of 6 s, but Disconnect measures 11 s from the same
  // stamp.
  EXPECT_EQ(Disconnect(), Internal(kTooMany));
}

TEST_F(NdiRelayService, SetRunningActsOnTheFlagsOnlyWithACurrentSource) {
  // Raised beforehand so that the accepted SetRunning(true) further down has something to lower.
  state.updateDisconnect(true);
  EXPECT_EQ(SetRunning(true), Internal("No source selected"));
  EXPECT_FALSE(state.getRunning());
  EXPECT_EQ(SetRunning(true), Internal(kTooMany)) << "the refused call moved the stamp";

  state.updateCurrentConnectionFromSource(kA);
  clock.Advance(6s);
  EXPECT_EQ(SetRunning(true), kOk);
  EXPECT_TRUE(state.getRunning());
  EXPECT_FALSE(state.getDisconnect()) << "true lowers the Disconnect flag";

  state.updateDisconnect(true);
  clock.Advance(6s);
  EXPECT_EQ(SetRunning(false), kOk);
  EXPECT_FALSE(state.getRunning());
  EXPECT_TRUE(state.getDisconnect()) << "false leaves it";
  EXPECT_EQ(state.getCurrentConnection(), std::vector{kA});
}

TEST_F(NdiRelayService, ReadingCallsReportTheStateWithoutSpacing) {
  state.initialize_state();
  EXPECT_TRUE(Sources().empty());
  EXPECT_EQ(recorder.Count("\n" + kRule + "\nState\nGetSources: 0 sources\n" + kRule + "\n"), 1u);

  // Listed against the order of ids, to show that the service keeps the order of the state and
  // does not sort.
  state.updateSources({kB, kA});
  EXPECT_EQ(Sources(), (std::vector{kB, kA}));
  EXPECT_EQ(recorder.Count("\n" + kRule + "\nState\nGetSources: 2 sources\n" + kRule + "\n"), 1u);

  // The clock is not advanced in this test, so all these calls come at the same instant and would
  // be refused if reading were spaced.
  state.updateConnected(true);
  ndiproto::NdiStatus status = Status();
  EXPECT_FALSE(status.running());
  EXPECT_TRUE(status.find());
  EXPECT_TRUE(status.connected());
  EXPECT_FALSE(status.has_connectedsource());
  ASSERT_EQ(status.availablesources_size(), 2);
  EXPECT_EQ(status.availablesources(1).name(), "STUDIO (A)");

  // A current source no longer among the found ones is still reported.
  state.updateCurrentConnectionFromSource({"10.0.0.9:5961", "4", "GONE"});
  EXPECT_EQ(Status().connectedsource().name(), "GONE");

  for (bool find : {false, true}) {
    SCOPED_TRACE(find ? "GetFind" : "GetRunning");
    state.updateRunning(true);
    state.updateFind(false);
    // The two flags are set to opposite values, so a call that read the wrong one would fail. With
    // find false, running is true and the expected answer is true; after the swap below it is
    // false.
    EXPECT_EQ(Flag(find), !find);
    state.updateRunning(false);
    state.updateFind(true);
    EXPECT_EQ(Flag(find), find);
    const std::string line = find ? "GetFind: " : "Running: ";
    EXPECT_EQ(recorder.Count("\n" + kRule + "\nState\n" + line + "1\n" + kRule + "\n"), 1u);
    EXPECT_EQ(recorder.Count(find ? "GetFind" : "GetRunning"), 2u);
  }
}

TEST_F(NdiRelayService, FailedWritesAnswerInternalWithTheExceptionText) {
  state.updateSources({kA});
  // A file that cannot be written: its folder is a file now. Then no file at all.
  const std::string blocked = folder.PathOf("blocked");
  std::filesystem::create_directory(blocked);
  FileHandler unwritable(blocked + "/last.txt", recorder.logger);
  unwritable.Keep();
  // The folder is replaced by a plain file of the same name, so the path below it cannot be
  // opened. This holds for a privileged user too, whom file permissions would not stop.
  std::filesystem::remove_all(blocked);
  folder.Put("blocked", "");

  for (FileHandler* handler : {&unwritable, static_cast<FileHandler*>(nullptr)}) {
    SCOPED_TRACE(handler ? "unwritable file" : "no file");
    Serve(handler);
    state.clearCurrentConnection();
    state.updateRunning(false);
    clock.Advance(11s);
    EXPECT_EQ(Connect("0"), Internal("Exception in Connect: Errore nella scrittura sul file"));
    EXPECT_TRUE(state.getCurrentConnection().empty()) << "the write comes before every change";
    EXPECT_FALSE(state.getRunning());
    EXPECT_EQ(Disconnect(), Internal(kTooMany)) << "the stamp moved";

    state.updateCurrentConnectionFromSource(kA);
    clock.Advance(11s);
    // Disconnect works in the opposite order to Connect: it changes the flags and drops the source
    // first, so a failed write reports an error but the disconnection stands.
    EXPECT_EQ(Disconnect(), Internal("Exception in Disconnect: Errore nella scrittura sul file"));
    EXPECT_TRUE(state.getDisconnect()) << "the flags changed before the write";
    EXPECT_TRUE(state.getCurrentConnection().empty());
  }
  EXPECT_EQ(recorder.Count("Exception in Connect: Errore nella scrittura sul file"), 2u);
}

// Calls from several clients at once beside the main loop's updates; run under the thread sanitizer.
TEST_F(NdiRelayService, ConcurrentCallsAndUpdatesStayConsistent) {
  constexpr int kRounds = 40;
  std::vector<std::jthread> tasks;
  std::atomic<int> bad{0};
  tasks.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Source "1" is in both lists, so NOT_FOUND can come up just before the first update, while
      // the list is still empty.
      state.updateSources(i % 2 ? std::vector{kA, kB} : std::vector{kB});
      // Moves past the 11 s spacing each round so that some calls get through. Which ones depends
      // on the interleaving, so the clients check for permitted answers and not for a sequence.
      clock.Advance(12s);
    }
  });
  for (int t = 0; t < 2; ++t) {
    tasks.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        const Reply connect = Connect("1");
        if (connect.code != grpc::StatusCode::OK && connect.code != grpc::StatusCode::INTERNAL &&
            connect.code != grpc::StatusCode::NOT_FOUND)
          ++bad;
        const Reply disconnect = Disconnect();
        if (disconnect.code != grpc::StatusCode::OK && disconnect != Internal(kTooMany)) ++bad;
        const ndiproto::NdiStatus status = Status();
        // The updates store one or two sources; more would mean that a reader saw two lists mixed.
        if (status.availablesources_size() > 2) ++bad;
      }
    });
  }
  // Destroying a jthread joins it, so the checks below run after the last call and update have
  // ended.
  tasks.clear();
  EXPECT_EQ(bad, 0);
  EXPECT_LE(state.getCurrentConnection().size(), 1u);
}

}  // namespace
}  // namespace ndirelay
