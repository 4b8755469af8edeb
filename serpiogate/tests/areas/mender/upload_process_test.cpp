// The upload on the built gateway: killed with SIGKILL in the middle of one (the old image stays
// whole; the next start removes the temporary file), and writing onto a small file system that
// fills up, mounted in a private mount namespace of the gateway's own.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "areas/browsers.h"
#include "basekit/files.h"
#include "basekit/process.h"
#include "http_client.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace serpiogate {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HttpClient;
using testing::WaitFor;

// Stands bare in the Content-Type header and behind two hyphens in the body. Body, Request and
// Upload all take it from here, because a body whose delimiters differ from the header's has no
// part a parser can find.
constexpr char kBoundary[] = "XyZ";

std::string Body(const std::string& content) {
  // The line break before the closing delimiter belongs to the delimiter and not to the content,
  // so Body("the new image") has to be stored as exactly those 13 bytes.
  return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"i.mender\"\r\n\r\n" +
         content + "\r\n--" + kBoundary + "--\r\n";
}

// Only the head of a request, for raw sends. `length` is the size of the whole body even when a
// part of it follows, which keeps the gateway waiting for the rest.
std::string Request(std::size_t length) {
  return "POST /v2/mender/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" +
         std::string(kBoundary) + "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // Byte values run 3, 134, 14, 145 and so on, and repeat after 251 bytes. That period fits no
  // power-of-two block, so a block lost, doubled or moved changes the content. Neighbours differ
  // by 131 modulo 251, so no "\r\n" and hence no delimiter can occur inside.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 3) % 251);
  return bytes;
}

// The names in `folder`, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  // With the error code a folder that cannot be opened gives an empty list instead of an
  // exception. The order of a directory is unspecified, hence the sort before names are compared.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// The full path of the first leftover by name, or an empty string when there is none, which
// callers test for.
std::string TemporaryIn(const std::string& folder) {
  for (const auto& name : Names(folder)) {
    if (basekit::IsWriteLeftover(name)) return folder + "/" + name;
  }
  return "";
}

class UploadProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder_.PathOf("data")); }

  std::string Data() const { return folder_.PathOf("data"); }
  std::vector<std::string> GatewayArgs() const {
    return {"-port", std::to_string(port_), "-static", folder_.PathOf("web"), "-data", Data()};
  }
  // The gateway's environment: no amplifier section (the default platform), a daemon that is not there.
  static progtest::Program::Env Env() {
    return {{"AMPLIFIER_CONFIGURATION_FILE_PATH", "/nonexistent/amplifier.json"},
            {"UPKEEPER_GRPC_SERVER_URL", "127.0.0.1:1"}};
  }
  // Returns once the port accepts connections, so a test may connect straight away. Failures are
  // recorded with EXPECT and the program is returned all the same, since ASSERT cannot be used in
  // a function that returns a value.
  std::unique_ptr<progtest::Program> Start(std::vector<std::string> argv) {
    auto gateway = std::make_unique<progtest::Program>(std::move(argv), progtest::NextRunFiles(folder_.Root()), Env());
    EXPECT_TRUE(gateway->Started()) << gateway->StartError();
    EXPECT_TRUE(progtest::WaitForPort(port_)) << gateway->Err();
    return gateway;
  }
  std::unique_ptr<progtest::Program> StartGateway() {
    std::vector<std::string> argv = {SERPIOGATE_BINARY};
    for (auto& arg : GatewayArgs()) argv.push_back(arg);
    return Start(std::move(argv));
  }
  // Sends one whole upload on a connection of its own. A failed connect comes back as the error of
  // the same Result, so callers check the answer before they read its status.
  basekit::Result<testing::HttpResponse> Upload(const std::string& content) {
    auto client = HttpClient::Connect(port_);
    if (!client) return std::unexpected(client.error());
    return client->Request("POST", "/v2/mender/upload", Body(content),
                           {{"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary}});
  }

  progtest::TempFolder folder_{"mender-process"};
  // Chosen once per test: a gateway started again gets the same port and the same data folder as
  // the one before it.
  int port_ = progtest::FreePort();
};

TEST_F(UploadProcessTest, KilledDuringAnUploadTheOldImageStaysAndTheNextStartClearsUp) {
  const std::string image = Data() + "/next.mender";
  ASSERT_TRUE(basekit::Write(image, "the old image"));
  auto gateway = StartGateway();
  // 4 MiB, of which half is sent: about 2 MiB arrive, enough to pass the 1 MiB (1 << 20) that the
  // wait below asks of the temporary file. The client stays connected until the test ends, so it
  // is the kill and no dropped connection that stops the upload.
  const std::string body = Body(Pattern(4 << 20));
  auto client = HttpClient::Connect(port_);
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->SendRaw(Request(body.size()) + body.substr(0, body.size() / 2)));
  ASSERT_TRUE(WaitFor([&] {
    const auto temporary = TemporaryIn(Data());
    std::error_code ec;
    return !temporary.empty() && fs::file_size(temporary, ec) > 1 << 20;
  }, 30s)) << ::testing::PrintToString(Names(Data()));

  // SIGKILL cannot be caught, so no code of the gateway runs to tidy up. The wait comes before the
  // folder is read and before the port is used again.
  gateway->Signal(SIGKILL);
  EXPECT_EQ(gateway->Wait(20s), -1);
  EXPECT_EQ(folder_.Read("data/next.mender"), "the old image");
  const std::string leftover = TemporaryIn(Data());
  EXPECT_FALSE(leftover.empty()) << "the killed gateway left no temporary file: nothing to clear up";

  // The folder is read as soon as the port is open, so the clearing must be over by the time the
  // gateway listens.
  gateway = StartGateway();
  EXPECT_EQ(Names(Data()), std::vector<std::string>{"next.mender"});
  EXPECT_EQ(folder_.Read("data/next.mender"), "the old image");
  auto answer = Upload("the new image");
  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(answer->status, 200) << answer->body;
  EXPECT_EQ(folder_.Read("data/next.mender"), "the new image");
}

// The data folder is a file system of 1 MB in the gateway's own mount namespace: an image that does
// not fit fails with the file system's text and leaves the stored one and no temporary file.
TEST_F(UploadProcessTest, AFullFileSystemLeavesTheStoredImage) {
  // Tries the same mount in a shell that ends at once, and the namespace and its file system go
  // with it. "sh" fills $0, so the data folder is $1.
  auto probe = basekit::Run({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                             "mount -t tmpfs -o size=64k tmpfs \"$1\"", "sh", Data()},
                            {.time_limit = 20s});
  if (!probe || probe->exit_status != 0) {
    GTEST_SKIP() << "cannot make a private mount namespace with a file system of its own here ("
                 << (probe ? probe->err : probe.error().Text()) << "): the full-disk case needs one";
  }
  // $1 is the data folder and the rest is the gateway's command line, which `shift` leaves in
  // "$@". The && chain keeps the gateway from starting on the real folder when the mount fails.
  std::vector<std::string> argv = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                   "mount -t tmpfs -o size=1m,mode=0755 tmpfs \"$1\" && shift && exec \"$@\"", "sh",
                                   Data(), SERPIOGATE_BINARY};
  for (auto& arg : GatewayArgs()) argv.push_back(arg);
  auto gateway = Start(std::move(argv));
  // The namespace's view of the folder; unshare and sh exec the gateway, which keeps the pid.
  const std::string seen = "/proc/" + std::to_string(gateway->Pid()) + "/root" + Data();

  // 307200 bytes, which fit into the 1048576 of the file system. Comparing inside EXPECT_TRUE
  // keeps the bytes out of the failure message.
  const std::string fits = Pattern(300 * 1024);
  auto answer = Upload(fits);
  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(answer->status, 200) << answer->body;
  EXPECT_TRUE(basekit::ReadFile(seen + "/next.mender").value_or("") == fits);
  EXPECT_TRUE(Names(Data()).empty()) << "the upload went to the folder outside the namespace";

  // 2 MiB is more than the whole file system holds, so it cannot fit whatever the first image
  // takes.
  answer = Upload(Pattern(2 << 20));
  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(answer->status, 500);
  // The message names the image and not the temporary file that was being written.
  EXPECT_EQ(answer->body,
            R"({"status":500,"msg":"write )" + Data() + R"(/next.mender: no space left on device"})");
  EXPECT_TRUE(basekit::ReadFile(seen + "/next.mender").value_or("") == fits);
  EXPECT_EQ(Names(seen), std::vector<std::string>{"next.mender"});
}

}  // namespace
}  // namespace serpiogate
