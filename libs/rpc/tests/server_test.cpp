#include "rpc/server.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "basekit/logger.h"
#include "numbers_service.h"
#include "rpc/dial.h"

namespace rpc {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(ListenAddressTest, ABarePortListensOnLoopback) {
  struct Case {
    std::string_view option;
    std::string address;
  };
  const Case cases[] = {
      {"9878", "127.0.0.1:9878"},
      {":60066", "127.0.0.1:60066"},  // no host is no reason to listen on every interface
      {"127.0.0.1:5000", "127.0.0.1:5000"},
      {"0.0.0.0:5000", "0.0.0.0:5000"},  // asked for explicitly
      {"[::1]:5000", "[::1]:5000"},
      {"localhost:5000", "localhost:5000"},
  };
  for (const auto& c : cases) EXPECT_EQ(ListenAddress(c.option), c.address) << c.option;
}

// The local addresses (as the kernel writes them in hex) of the TCP sockets listening on `port`.
std::vector<std::string> ListeningAddresses(int port) {
  std::vector<std::string> found;
  const std::string suffix = fmt::format(":{:04X}", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (state != "0A" || !local.ends_with(suffix)) continue;
      std::string host = local.substr(0, local.size() - suffix.size());
      // An IPv4 address bound on an IPv6 socket appears mapped: ::ffff:a.b.c.d.
      if (host.starts_with("0000000000000000FFFF0000")) host = host.substr(24);
      found.push_back(host);
    }
  }
  return found;
}

grpc::Status Echo(const std::string& address) {
  auto stub = rpc_testing::Numbers::NewStub(Dial(address));
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + 5s);
  rpc_testing::Number reply;
  return stub->Echo(&context, rpc_testing::Number(), &reply);
}

TEST(ServerTest, ABarePortBindsLoopbackOnly) {
  testing::NumbersService service;
  auto server = Server::Start(ListenAddress("0"), {&service});
  ASSERT_TRUE(server) << server.error().Text();
  const int port = (*server)->Port();
  ASSERT_GT(port, 0);
  EXPECT_THAT(ListeningAddresses(port), ElementsAre("0100007F"));  // 127.0.0.1, nothing else
  EXPECT_TRUE(Echo(fmt::format("127.0.0.1:{}", port)).ok());
}

TEST(ServerTest, AnExplicitHostBindsAsGiven) {
  testing::NumbersService service;
  auto server = Server::Start("127.0.0.2:0", {&service});
  ASSERT_TRUE(server) << server.error().Text();
  const int port = (*server)->Port();
  EXPECT_THAT(ListeningAddresses(port), ElementsAre("0200007F"));
  EXPECT_TRUE(Echo(fmt::format("127.0.0.2:{}", port)).ok());
  EXPECT_EQ(Echo(fmt::format("127.0.0.1:{}", port)).error_code(), grpc::StatusCode::UNAVAILABLE);
}

TEST(ServerTest, AnAddressThatCannotBeBoundIsAnError) {
  testing::NumbersService service;
  auto first = Server::Start("127.0.0.1:0", {&service});
  ASSERT_TRUE(first);
  const std::string busy = fmt::format("127.0.0.1:{}", (*first)->Port());
  // The busy port is held by another gRPC server, which would let a second one share it unless the
  // start refuses port reuse.
  for (const std::string& address : {busy, std::string("127.0.0.1:notaport")}) {
    testing::NumbersService other;
    auto second = Server::Start(address, {&other});
    ASSERT_FALSE(second) << address;
    EXPECT_EQ(second.error().Text(), "Cannot listen on " + address);
  }
  EXPECT_TRUE(Echo(busy).ok());  // the first server is untouched
}

// Lists the services through the reflection service, by hand-encoded messages, because a second
// copy of the reflection schema may not be linked beside the one inside the reflection library.
std::string ReflectionListing(const std::string& address) {
  grpc::GenericStub stub(Dial(address));
  grpc::CompletionQueue queue;
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + 5s);
  auto call = stub.PrepareCall(&context, "/grpc.reflection.v1alpha.ServerReflection/ServerReflectionInfo", &queue);
  auto step = [&](auto&& start) {
    void* tag = nullptr;
    bool ok = false;
    start(&tag);
    return queue.Next(&tag, &ok) && ok;
  };
  const std::string list_services("\x3a\x01*", 3);  // field 7, list_services: "*"
  grpc::Slice slice(list_services);
  grpc::ByteBuffer request(&slice, 1);
  grpc::ByteBuffer reply;
  grpc::Status status;
  std::string listing;
  if (step([&](void* tag) { call->StartCall(tag); }) && step([&](void* tag) { call->Write(request, tag); }) &&
      step([&](void* tag) { call->WritesDone(tag); }) && step([&](void* tag) { call->Read(&reply, tag); })) {
    std::vector<grpc::Slice> slices;
    if (reply.Dump(&slices).ok()) {
      for (const auto& s : slices) listing.append(reinterpret_cast<const char*>(s.begin()), s.size());
    }
  }
  step([&](void* tag) { call->Finish(&status, tag); });
  return listing;
}

TEST(ServerTest, ServesReflectionBesideItsServices) {
  testing::NumbersService service;
  auto server = Server::Start("127.0.0.1:0", {&service});
  ASSERT_TRUE(server);
  const std::string listing = ReflectionListing(fmt::format("127.0.0.1:{}", (*server)->Port()));
  EXPECT_THAT(listing, HasSubstr("rpc_testing.Numbers"));
  EXPECT_THAT(listing, HasSubstr("grpc.reflection.v1alpha.ServerReflection"));
}

TEST(ServerTest, RunReturnsZeroAfterStop) {
  testing::NumbersService service;
  auto server = Server::Start("127.0.0.1:0", {&service});
  ASSERT_TRUE(server);
  const std::string address = fmt::format("127.0.0.1:{}", (*server)->Port());
  auto run = std::async(std::launch::async, [&] { return (*server)->Run(); });
  ASSERT_TRUE(Echo(address).ok());
  (*server)->Stop();
  EXPECT_EQ(run.get(), 0);
  EXPECT_EQ(Echo(address).error_code(), grpc::StatusCode::UNAVAILABLE);
}

bool OurHandlerIsInstalled(int signal) {
  struct sigaction action {};
  sigaction(signal, nullptr, &action);
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

TEST(ServerTest, RunStopsGracefullyOnSigintAndSigterm) {
  for (int signal : {SIGINT, SIGTERM}) {
    testing::NumbersService service;
    auto server = Server::Start("127.0.0.1:0", {&service});
    ASSERT_TRUE(server);
    const std::string address = fmt::format("127.0.0.1:{}", (*server)->Port());
    auto run = std::async(std::launch::async, [&] { return (*server)->Run(); });
    // Sending before Run catches the signal would end the test process.
    while (!OurHandlerIsInstalled(signal)) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(Echo(address).ok());
    kill(getpid(), signal);
    EXPECT_EQ(run.get(), signal);
    EXPECT_EQ(Echo(address).error_code(), grpc::StatusCode::UNAVAILABLE) << strsignal(signal);
    EXPECT_FALSE(OurHandlerIsInstalled(signal)) << "the default action is back once Run returned";
  }
}

TEST(ServeTest, ReturnsZeroWhenASignalStopsIt) {
  testing::NumbersService service;
  basekit::Logger log(basekit::LogStyle::kLeveled, [](std::string_view) {});
  auto serve = std::async(std::launch::async, [&] { return Serve("0", {&service}, log); });
  while (!OurHandlerIsInstalled(SIGTERM)) std::this_thread::sleep_for(1ms);
  kill(getpid(), SIGTERM);
  EXPECT_EQ(serve.get(), 0);
}

TEST(ServeTest, LogsAndReturnsOneWhenThePortIsBusy) {
  testing::NumbersService service;
  auto first = Server::Start("127.0.0.1:0", {&service});
  ASSERT_TRUE(first);
  const int port = (*first)->Port();
  std::vector<std::string> lines;
  basekit::Logger log(basekit::LogStyle::kLeveled, [&](std::string_view line) { lines.emplace_back(line); });
  testing::NumbersService other;
  EXPECT_EQ(Serve(std::to_string(port), {&other}, log), 1);
  EXPECT_THAT(lines, ElementsAre(::testing::EndsWith(fmt::format("[ERROR] Cannot listen on 127.0.0.1:{}\n", port))));
}

}  // namespace
}  // namespace rpc
