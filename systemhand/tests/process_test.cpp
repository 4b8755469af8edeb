// The built systemhand program on a free port, driven by a generated client, with stand-in mount
// programs and a fake notification service.

#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "basekit/files.h"
#include "fakegrpc/fake_server.h"
#include "handler.pb.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "standins.h"
#include "systemhand.grpc.pb.h"

namespace systemhand {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kBroadcast = "/protofiles.NotificationService/BroadcastNotification";

using progtest::PortHolder;

// One run of the program, its standard output and error kept in files of the folder.
class Daemon : public progtest::Program {
 public:
  Daemon(const testing::StandinFolder& folder, const std::vector<std::string>& args)
      : Program(SYSTEMHAND_BINARY, args, progtest::NextRunFiles(folder.Root())) {
    EXPECT_TRUE(Started()) << StartError();
  }
};

class Client {
 public:
  explicit Client(int port)
      : stub_(systemhandproto::SystemhandService::NewStub(
            grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()))) {}

  grpc::Status Set(const systemhandproto::SmbConfiguration& request) {
    grpc::ClientContext context;
    Deadline(context);
    systemhandproto::EmptyMessage reply;
    return stub_->SetSmbConfiguration(&context, request, &reply);
  }
  grpc::Status Get(systemhandproto::SmbConfiguration* reply) {
    grpc::ClientContext context;
    Deadline(context);
    return stub_->GetSmbConfiguration(&context, {}, reply);
  }
  grpc::Status Mount() {
    grpc::ClientContext context;
    Deadline(context);
    systemhandproto::EmptyMessage reply;
    return stub_->SmbMount(&context, {}, &reply);
  }
  grpc::Status Umount() {
    grpc::ClientContext context;
    Deadline(context);
    systemhandproto::EmptyMessage reply;
    return stub_->SmbUmount(&context, {}, &reply);
  }
  grpc::Status Status(systemhandproto::SmbStatus* reply) {
    grpc::ClientContext context;
    Deadline(context);
    return stub_->GetSmbStatus(&context, {}, reply);
  }

  // True once the program answers.
  bool WaitReady(std::chrono::milliseconds timeout = 20s) {
    const auto deadline = Clock::now() + timeout;
    systemhandproto::SmbConfiguration reply;
    while (Clock::now() < deadline) {
      if (Get(&reply).ok()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  static void Deadline(grpc::ClientContext& context) { context.set_deadline(std::chrono::system_clock::now() + 10s); }
  std::unique_ptr<systemhandproto::SystemhandService::Stub> stub_;
};

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("NOTIFICATION_GRPC_SERVER_URL", fake_.Address().c_str(), 1); }
  void TearDown() override { ::unsetenv("NOTIFICATION_GRPC_SERVER_URL"); }

  // The program's arguments for a bare port, with the board's paths inside the folder.
  std::vector<std::string> Args(int port) const {
    const SmbPaths paths = folder_.Paths();
    return {"-http", std::to_string(port), "-conf", folder_.Path("etc/system.json"),
            "-mountcifs", paths.mount_program, "-umount", paths.umount_program,
            "-mounts", paths.mounts_table, "-credentials", paths.credentials,
            "-mountpoint", paths.mount_point};
  }

  testing::StandinFolder folder_;
  fakegrpc::FakeServer fake_;
};

TEST_F(ProcessTest, VersionIsPrinted) {
  Daemon daemon(folder_, {"-v"});
  EXPECT_EQ(daemon.Wait(), 0);
  EXPECT_EQ(daemon.Out(), "0.0.2\n");
}

TEST_F(ProcessTest, ConfiguresMountsAndUnmountsOverGrpc) {
  PortHolder port;
  port.Close();
  Daemon daemon(folder_, Args(port.Port()));
  Client client(port.Port());
  ASSERT_TRUE(client.WaitReady()) << daemon.Err();
  const std::string mount_point = folder_.Paths().mount_point;

  systemhandproto::SmbConfiguration set;
  set.set_user("anna");
  set.set_password("pa55-w0rd");
  set.set_domain("HOME");
  set.set_remotepath("\\\\srv\\share");
  ASSERT_TRUE(client.Set(set).ok());
  systemhandproto::SmbConfiguration got;
  ASSERT_TRUE(client.Get(&got).ok());
  EXPECT_EQ(got.user(), "anna");
  EXPECT_EQ(got.password(), "");
  EXPECT_EQ(got.domain(), "HOME");
  EXPECT_EQ(got.remotepath(), "//srv/share");
  EXPECT_FALSE(got.automount());

  systemhandproto::SmbStatus status;
  ASSERT_TRUE(client.Status(&status).ok());
  EXPECT_FALSE(status.mounted());
  EXPECT_EQ(status.mountpoint(), mount_point);

  ASSERT_TRUE(client.Mount().ok());
  ASSERT_TRUE(client.Status(&status).ok());
  EXPECT_TRUE(status.mounted());
  ASSERT_EQ(fake_.CallCount(kBroadcast), 1);
  EXPECT_EQ(fake_.Requests<protofiles::Notification>(kBroadcast)[0].value(), R"({"USB": "CONNECTED"})");

  grpc::Status again = client.Mount();
  EXPECT_EQ(again.error_code(), grpc::StatusCode::UNKNOWN);
  EXPECT_EQ(again.error_message(), mount_point + " already mounted");

  ASSERT_TRUE(client.Umount().ok());
  ASSERT_EQ(fake_.CallCount(kBroadcast), 2);
  EXPECT_EQ(fake_.Requests<protofiles::Notification>(kBroadcast)[1].value(), R"({"USB": "DISCONNECTED"})");
  again = client.Umount();
  EXPECT_EQ(again.error_code(), grpc::StatusCode::UNKNOWN);
  EXPECT_EQ(again.error_message(), mount_point + " not mounted");

  // A failed mount reaches the caller with the program's output, the password masked.
  folder_.ExitWith("mount", 32);
  again = client.Mount();
  EXPECT_EQ(again.error_code(), grpc::StatusCode::UNKNOWN);
  EXPECT_THAT(again.error_message(), HasSubstr("exit status 32 : mount error(13)"));
  EXPECT_THAT(again.error_message(), Not(HasSubstr("pa55-w0rd")));

  daemon.Signal(SIGTERM);
  EXPECT_EQ(daemon.Wait(), 0);
  EXPECT_THAT(daemon.Err(), HasSubstr("[INFO] Verbose : false"));
  EXPECT_THAT(daemon.Err(), Not(HasSubstr("pa55-w0rd")));
}

// A hub that takes the connection and never answers holds up neither the call that notifies nor
// the calls after it.
TEST_F(ProcessTest, AHubThatNeverAnswersHoldsUpNoMount) {
  PortHolder silent_hub(/*listen_on_it=*/true);
  ::setenv("NOTIFICATION_GRPC_SERVER_URL", ("127.0.0.1:" + std::to_string(silent_hub.Port())).c_str(), 1);
  PortHolder port;
  port.Close();
  Daemon daemon(folder_, Args(port.Port()));
  Client client(port.Port());
  ASSERT_TRUE(client.WaitReady()) << daemon.Err();
  systemhandproto::SmbConfiguration set;
  set.set_user("anna");
  set.set_remotepath("//srv/share");
  ASSERT_TRUE(client.Set(set).ok());

  const grpc::Status first = client.Mount();
  ASSERT_TRUE(first.ok()) << first.error_message();
  const grpc::Status umount = client.Umount();
  ASSERT_TRUE(umount.ok()) << umount.error_message();
  const grpc::Status second = client.Mount();
  EXPECT_TRUE(second.ok()) << second.error_message();
  systemhandproto::SmbStatus status;
  ASSERT_TRUE(client.Status(&status).ok());
  EXPECT_TRUE(status.mounted());
  daemon.Signal(SIGTERM);
  EXPECT_EQ(daemon.Wait(), 0);
}

TEST_F(ProcessTest, AfterARestartAutomountMountsWithTheStoredCredentials) {
  PortHolder port;
  port.Close();
  {
    Daemon first(folder_, Args(port.Port()));
    Client client(port.Port());
    ASSERT_TRUE(client.WaitReady()) << first.Err();
    systemhandproto::SmbConfiguration set;
    set.set_user("anna");
    set.set_password("pa55-w0rd");
    set.set_remotepath("//srv/share");
    set.set_automount(true);
    ASSERT_TRUE(client.Set(set).ok());
    first.Signal(SIGTERM);
    ASSERT_EQ(first.Wait(), 0);
  }
  EXPECT_THAT(folder_.Calls("mount.cifs"), IsEmpty());
  EXPECT_THAT(folder_.Get("etc/system.json"), Not(HasSubstr("pa55-w0rd")));

  Daemon second(folder_, Args(port.Port()));
  Client client(port.Port());
  ASSERT_TRUE(client.WaitReady()) << second.Err();
  systemhandproto::SmbStatus status;
  const auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline && !(client.Status(&status).ok() && status.mounted())) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(status.mounted());
  EXPECT_THAT(folder_.Calls("mount.cifs"),
              ::testing::ElementsAre(HasSubstr("[credentials=" + folder_.Paths().credentials + "]")));
  EXPECT_EQ(folder_.Get("data/.smb_credentials"), "user=anna\npassword=pa55-w0rd\ndomain=\n");
  EXPECT_EQ(fake_.CallCount(kBroadcast), 0);  // automount tells nobody
}

// What a kill left of the settings' and the credentials' writes is gone after a start; files of
// similar names and other programs' temporaries in the same folders stay.
TEST_F(ProcessTest, TheLeftoversOfItsWritesAreRemovedAtStart) {
  const std::vector<std::string> leftovers = {"etc/.system.json.Ab12Cd.tmp", "data/..smb_credentials.x9Y8z7.tmp"};
  const std::vector<std::string> kept = {"etc/.system.json.tmp", "etc/.system.json.Ab12Cd.tmp~",
                                         "etc/.labels.json.Ab12Cd.tmp", "data/.itemstore.db.Ab12Cd.tmp"};
  for (const auto& name : leftovers) folder_.Put(name, "x");
  for (const auto& name : kept) folder_.Put(name, "x");
  PortHolder port;
  port.Close();
  Daemon daemon(folder_, Args(port.Port()));
  Client client(port.Port());
  ASSERT_TRUE(client.WaitReady()) << daemon.Err();
  for (const auto& name : leftovers) EXPECT_FALSE(basekit::Exists(folder_.Path(name))) << name;
  for (const auto& name : kept) EXPECT_TRUE(basekit::Exists(folder_.Path(name))) << name;
}

TEST_F(ProcessTest, ABusyPortEndsTheStart) {
  PortHolder port(/*listen_on_it=*/true);
  Daemon daemon(folder_, Args(port.Port()));
  EXPECT_EQ(daemon.Wait(), 1);
  EXPECT_THAT(daemon.Err(), HasSubstr("[FATAL] Cannot create gRPC server : Cannot listen on 127.0.0.1:" +
                                      std::to_string(port.Port())));
  EXPECT_FALSE(basekit::Exists(folder_.Path("etc/system.json")));  // the settings were not touched
}

}  // namespace
}  // namespace systemhand
