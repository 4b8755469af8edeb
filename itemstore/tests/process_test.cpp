// The built itemstore program on a free port, driven by a generated gRPC client.

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "itemstore.grpc.pb.h"
#include "progtest/channel.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using progtest::PortHolder;

// One run of the program, its output kept in files of the folder.
class Daemon : public progtest::Program {
 public:
  // EXPECT rather than ASSERT, because a fatal GoogleTest check returns from its function and
  // cannot be used in a constructor. A program that did not start therefore fails the test but
  // does not end it here.
  Daemon(const std::string& folder, const std::vector<std::string>& args)
      : Program(ITEMSTORE_BINARY, args, progtest::NextRunFiles(folder)) {
    EXPECT_TRUE(Started()) << StartError();
  }
};

// A blocking client for one port. Calls build a new ClientContext each time, since gRPC does not
// let one context serve two calls.
class Client {
 public:
  // The program may not listen yet when a test dials it.
  explicit Client(int port) : stub_(itemstoreproto::ItemstoreService::NewStub(progtest::Dial(port))) {}

  grpc::Status Set(const std::string& key, const std::string& data) {
    itemstoreproto::KeyItem request;
    request.set_key(key);
    request.set_data(data);
    itemstoreproto::EmptyMessage reply;
    auto context = Context();
    return stub_->SetItem(context.get(), request, &reply);
  }
  // The output is overwritten even when the call fails; it is then the empty value of an unfilled
  // reply, so check the status first.
  grpc::Status Get(const std::string& key, std::string* data) {
    itemstoreproto::String request;
    request.set_value(key);
    itemstoreproto::String reply;
    auto context = Context();
    auto status = stub_->GetItem(context.get(), request, &reply);
    *data = reply.value();
    return status;
  }
  grpc::Status Delete(const std::string& key) {
    itemstoreproto::String request;
    request.set_value(key);
    itemstoreproto::EmptyMessage reply;
    auto context = Context();
    return stub_->DeleteItem(context.get(), request, &reply);
  }
  grpc::Status All(std::vector<std::pair<std::string, std::string>>* items) {
    itemstoreproto::AllItems reply;
    auto context = Context();
    auto status = stub_->GetAll(context.get(), itemstoreproto::EmptyMessage(), &reply);
    // Cleared first, so that a vector reused between calls holds only the latest answer.
    items->clear();
    for (const auto& item : reply.items()) items->emplace_back(item.key(), item.data());
    return status;
  }
  grpc::Status DeleteAll() {
    itemstoreproto::EmptyMessage reply;
    auto context = Context();
    return stub_->DeleteAll(context.get(), itemstoreproto::EmptyMessage(), &reply);
  }

  // True once the program answers calls, that is once its database is open.
  // GetItem sent as soon as the program listens, before it may answer.
  grpc::Status GetWhenReady(const std::string& key, std::string* data) {
    itemstoreproto::String request;
    request.set_value(key);
    itemstoreproto::String reply;
    auto context = Context(20s);
    // Without this flag a call made while the connection is refused fails at once with
    // UNAVAILABLE. With it the call stays queued until the program listens or the 20 seconds are
    // over.
    context->set_wait_for_ready(true);
    auto status = stub_->GetItem(context.get(), request, &reply);
    *data = reply.value();
    return status;
  }

  // The call waits for the connection: a client polls its connection only while a call is pending.
  bool WaitReady() {
    // GetAll serves as the probe because its handler waits in Db() for the store: an OK answer
    // proves that the database is open, not merely that the port accepts connections.
    itemstoreproto::AllItems reply;
    auto context = Context(20s);
    context->set_wait_for_ready(true);
    return stub_->GetAll(context.get(), itemstoreproto::EmptyMessage(), &reply).ok();
  }

 private:
  // Returned through a pointer because a ClientContext can be neither copied nor moved. The
  // deadline keeps a program that hangs from hanging the test too.
  static std::unique_ptr<grpc::ClientContext> Context(std::chrono::milliseconds timeout = 5000ms) {
    auto context = std::make_unique<grpc::ClientContext>();
    context->set_deadline(std::chrono::system_clock::now() + timeout);
    return context;
  }
  std::unique_ptr<itemstoreproto::ItemstoreService::Stub> stub_;
};

using Items = std::vector<std::pair<std::string, std::string>>;

// Gives each test a folder and database path of its own. Runs started within one test share db_,
// which is what the restart and lock tests build on.
class ProcessTest : public testing::Test {
 protected:
  // Starts the program on a free port with the test's database, and waits until it serves.
  std::unique_ptr<Daemon> StartServing(int* port, std::vector<std::string> extra = {}) {
    PortHolder holder;
    *port = holder.Port();
    // The holder has to let the port go before the program starts, as the program binds the same
    // number.
    holder.Close();
    std::vector<std::string> args = {"-http", std::to_string(*port), "-db", db_};
    args.insert(args.end(), extra.begin(), extra.end());
    auto daemon = std::make_unique<Daemon>(folder_.Root(), args);
    EXPECT_TRUE(Client(*port).WaitReady()) << daemon->Err();
    return daemon;
  }

  // Must stay declared before db_, whose initializer takes its path from this folder.
  progtest::TempFolder folder_{"itemstore_process_test"};
  std::string db_ = folder_.PathOf("itemstore.db");
};

TEST_F(ProcessTest, EdgeCasesOfTheCalls) {
  int port = 0;
  auto daemon = StartServing(&port);
  auto connection = std::make_unique<Client>(port);
  Client& client = *connection;
  // Starts as a text other than the expected one, so that the empty result below must come from
  // the reply.
  std::string data = "x";
  Items items;

  ASSERT_TRUE(client.Get("never-set", &data).ok());
  EXPECT_EQ(data, "");

  struct Refused {
    std::string key;
    std::string text;
  };
  // LMDB's limit is 511 bytes, so 512 is the shortest key that is too long. The texts are those of
  // Store::Set, carried through the status unchanged.
  for (const auto& c : {Refused{"", "key required"}, Refused{std::string(512, 'k'), "key too large"}}) {
    auto status = client.Set(c.key, "data");
    EXPECT_EQ(status.error_code(), grpc::StatusCode::UNKNOWN);
    EXPECT_EQ(status.error_message(), c.text);
  }

  ASSERT_TRUE(client.Set("b", "2").ok());
  ASSERT_TRUE(client.Set("a", "").ok());  // empty data stores the key
  ASSERT_TRUE(client.All(&items).ok());
  // "b" was stored first; "a" leads because the list follows key order, not the order of writing.
  EXPECT_EQ(items, (Items{{"a", ""}, {"b", "2"}}));

  // Both succeed by different ways: for "absent" the store turns LMDB's not-found code into
  // success, while the empty key returns before a transaction is begun.
  EXPECT_TRUE(client.Delete("absent").ok());
  EXPECT_TRUE(client.Delete("").ok());
  ASSERT_TRUE(client.Delete("b").ok());
  ASSERT_TRUE(client.Get("b", &data).ok());
  EXPECT_EQ(data, "");

  ASSERT_TRUE(client.DeleteAll().ok());
  ASSERT_TRUE(client.All(&items).ok());
  EXPECT_TRUE(items.empty());
  EXPECT_TRUE(client.DeleteAll().ok());  // on an empty store
  connection.reset();                    // closed, so the stop need not wait for it

  // The log is read only after the exit. The refused empty key prints as nothing between "in" and
  // the colon, hence the two spaces in the expected line.
  daemon->Signal(SIGTERM);
  ASSERT_EQ(daemon->Wait(10s), 0);
  // Failures are logged at error, which the default level (warning) shows.
  EXPECT_NE(daemon->Err().find("[ERROR] Cannot put data in  : key required\n"), std::string::npos)
      << daemon->Err();
}

TEST_F(ProcessTest, StopSignalClosesTheDatabaseAndExitsZero) {
  struct Case {
    int signal;
    std::string name;
  };
  // The name does double duty: it is the word the log shows for the signal and the key of the
  // item, so the second round writes a new item into the file the first one left.
  for (const auto& c : {Case{SIGTERM, "terminated"}, Case{SIGINT, "interrupt"}}) {
    SCOPED_TRACE(c.name);
    int port = 0;
    // The exit line is logged at info, which shows only with -verbose.
    auto daemon = StartServing(&port, {"-verbose"});
    ASSERT_TRUE(Client(port).Set(c.name, "kept").ok());
    daemon->Signal(c.signal);
    ASSERT_EQ(daemon->Wait(10s), 0) << daemon->Err();
    EXPECT_NE(daemon->Err().find("[INFO] Exit command " + c.name + " received, closing DB gracefully ...\n"),
              std::string::npos)
        << daemon->Err();

    // The lock went with the process: a new one opens the file at once and finds the item.
    auto again = StartServing(&port);
    std::string data;
    ASSERT_TRUE(Client(port).Get(c.name, &data).ok());
    EXPECT_EQ(data, "kept");
  }
}

TEST_F(ProcessTest, LogLevelIsWarningUnlessVerbose) {
  struct Case {
    std::vector<std::string> args;
    std::string shown;
    bool starting_shown;
  };
  // The line that reports the flag is expected in both cases, though it is marked info. The start
  // and exit lines are the ones that depend on the flag.
  for (const auto& c :
       {Case{{}, "[INFO] Verbose : false\n", false}, Case{{"-verbose"}, "[INFO] Verbose : true\n", true}}) {
    SCOPED_TRACE(c.shown);
    int port = 0;
    auto daemon = StartServing(&port, c.args);
    daemon->Signal(SIGTERM);
    ASSERT_EQ(daemon->Wait(10s), 0);
    // Taken after the exit, so that a missing "Exit command" line means it was held back and not
    // that it was still to come.
    const std::string err = daemon->Err();
    EXPECT_NE(err.find(c.shown), std::string::npos) << err;
    const std::string starting = "[INFO] Starting gRPC server on port " + std::to_string(port) + "\n";
    EXPECT_EQ(err.find(starting) != std::string::npos, c.starting_shown) << err;
    EXPECT_EQ(err.find("Exit command") != std::string::npos, c.starting_shown) << err;
  }
}

TEST_F(ProcessTest, SecondInstanceOnTheSameFileFailsAfterFiveSeconds) {
  int port = 0;
  auto first = StartServing(&port);
  // A port of its own leaves the file lock as the only thing the two programs compete for.
  PortHolder other_port;
  const int second_port = other_port.Port();
  other_port.Close();

  const auto start = Clock::now();
  // Started directly and not through StartServing, which would wait for an answer that this
  // instance can never give while the first holds the lock.
  Daemon second(folder_.Root(), {"-http", std::to_string(second_port), "-db", db_});
  ASSERT_EQ(second.Wait(20s), 1);
  // The lower bound shows that it waited for the lock and did not give up at the first refusal;
  // the 20 seconds above only bound a hang.
  EXPECT_GE(Clock::now() - start, 5s);
  EXPECT_NE(second.Err().find("[FATAL] Cannot create db at " + db_ + " : timeout\n"), std::string::npos)
      << second.Err();

  // The first one still serves.
  EXPECT_TRUE(Client(port).Set("still", "here").ok());
}

TEST_F(ProcessTest, SecondInstanceTakesOverWhenTheLockIsLetGoInTime) {
  int port = 0;
  auto first = StartServing(&port);
  ASSERT_TRUE(Client(port).Set("handed", "over").ok());
  PortHolder other_port;
  const int second_port = other_port.Port();
  other_port.Close();

  // The second one listens at once and holds calls while it waits for the lock.
  Daemon second(folder_.Root(), {"-http", std::to_string(second_port), "-db", db_});
  std::string data;
  grpc::Status status;
  // The call blocks until the second instance has the database, so it needs a thread of its own
  // while this one stops the first. It is declared after status, data and second: should a check
  // leave the test early, the thread is joined before they are destroyed.
  std::jthread call([&] { status = Client(second_port).GetWhenReady("handed", &data); });
  // Time for the second instance to start and meet the taken lock. It has to stay well below the
  // five seconds after which that instance gives up.
  std::this_thread::sleep_for(500ms);
  first->Signal(SIGTERM);
  ASSERT_EQ(first->Wait(10s), 0);
  // Joined before status and data are read, since the thread writes both.
  call.join();
  ASSERT_TRUE(status.ok()) << status.error_message() << second.Err();
  EXPECT_EQ(data, "over");
  second.Signal(SIGTERM);
  EXPECT_EQ(second.Wait(10s), 0);
}

TEST_F(ProcessTest, StartFailuresAreFatal) {
  // Listens for the whole test, so the program cannot bind this port. That case gets a usable
  // database path, which leaves the port as its only reason to fail.
  PortHolder busy(/*listen_on_it=*/true);
  // The folder "missing" is never made. Opening with O_CREAT creates a file but not its parent
  // folder, so the open fails with ENOENT.
  const std::string missing = folder_.PathOf("missing/itemstore.db");
  PortHolder free_port;
  const std::string port = std::to_string(free_port.Port());
  free_port.Close();
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"-http", std::to_string(busy.Port()), "-db", db_},
       "[FATAL] Cannot create gRPC server : Cannot listen on 127.0.0.1:" + std::to_string(busy.Port()) +
           "\n"},
      {{"-http", port, "-db", missing},
       "[FATAL] Cannot create db at " + missing + " : open " + missing + ": no such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Daemon daemon(folder_.Root(), c.args);
    ASSERT_EQ(daemon.Wait(10s), 1);
    EXPECT_NE(daemon.Err().find(c.line), std::string::npos) << daemon.Err();
  }
}

TEST_F(ProcessTest, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::vector<std::string> err_parts;
  };
  // The version must be changed together with kVersion. "-http" stands last in its case and so has
  // no value to take. Standard output is compared whole, which also proves that errors and usage
  // do not go there; of standard error only the listed parts must appear.
  const std::vector<Case> cases = {
      {{"-v"}, 0, "0.0.2\n", {}},
      {{"-nope"}, 2, "", {"flag provided but not defined: -nope\n", "Usage of "}},
      {{"-http"}, 2, "", {"flag needs an argument: -http\n"}},
      {{"-verbose=maybe"}, 2, "", {"invalid boolean value \"maybe\" for -verbose"}},
      {{"-h"},
       2,
       "",
       {"Usage of ", "grpc server's http port (default \"9878\")",
        "db file location (default \"/data/itemstore.db\")", "prints current version",
        "show additional logs to console"}},
  };
  for (const auto& c : cases) {
    // Needs at least one argument in each case.
    SCOPED_TRACE(c.args[0]);
    Daemon daemon(folder_.Root(), c.args);
    ASSERT_EQ(daemon.Wait(10s), c.status);
    EXPECT_EQ(daemon.Out(), c.out);
    for (const auto& part : c.err_parts)
      EXPECT_NE(daemon.Err().find(part), std::string::npos) << daemon.Err();
  }
}

// Items whose SetItem was acknowledged are all there after the process is killed at any moment.
TEST_F(ProcessTest, AcknowledgedItemsSurviveKill) {
  constexpr int kRounds = 5;
  constexpr int kWriters = 4;
  std::mt19937 random(std::random_device{}());
  std::map<std::string, std::string> acknowledged;
  std::mutex mutex;

  // Rounds 0 to 4 check, write and kill; round 5 only checks what the fifth kill left, so the
  // program starts six times.
  for (int round = 0; round <= kRounds; ++round) {
    int port = 0;
    auto daemon = StartServing(&port);
    Client client(port);
    Items items;
    ASSERT_TRUE(client.All(&items).ok());
    const std::map<std::string, std::string> stored(items.begin(), items.end());
    // Compared in one direction only. The file may hold more than the map: an item can be
    // committed and the process killed before its answer reaches the writer.
    for (const auto& [key, data] : acknowledged) {
      auto found = stored.find(key);
      ASSERT_NE(found, stored.end()) << "lost " << key << " in round " << round;
      EXPECT_EQ(found->second, data);
    }
    if (round == kRounds) break;

    std::vector<std::jthread> writers;
    for (int w = 0; w < kWriters; ++w) {
      // The writer's number is captured by value, as the loop changes w while the thread runs.
      writers.emplace_back([&, w] {
        Client own(port);
        // No end condition: a writer stops only when a call fails, which the kill brings about.
        for (int i = 0;; ++i) {
          // For example "r2w1i7" is the eighth item of writer 1 in round 2. No key is used twice,
          // so no later write can hide a lost one.
          const std::string key =
              "r" + std::to_string(round) + "w" + std::to_string(w) + "i" + std::to_string(i);
          const std::string data = "data of " + key;
          if (!own.Set(key, data).ok()) return;  // the process is gone
          // Guards the map against the other writers. The check at the top of a round needs no
          // lock, because the writers have been joined by then.
          std::lock_guard lock(mutex);
          acknowledged[key] = data;
        }
      });
    }
    // A random moment between 20 and 200 ms, so that the kills hit different stages of a write.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(20, 200)(random)));
    daemon->Signal(SIGKILL);
    EXPECT_EQ(daemon->Wait(10s), -1);
    // Destroying the jthreads joins them. This must follow the kill, or the join would wait for
    // writers that never stop.
    writers.clear();
  }
  // Had no write been acknowledged, the comparisons above would have passed without checking
  // anything.
  EXPECT_GT(acknowledged.size(), 0u);
}

}  // namespace
