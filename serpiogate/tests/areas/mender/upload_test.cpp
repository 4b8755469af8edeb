// The upload of an update image on the served gateway: a table of bodies, a client killed half-way,
// two uploads at once, and real clients (curl, headless Chromium posting a FormData). For each, the
// answer, the image afterwards (the new one, or the old one whole) and no temporary file left.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "areas/area_fixture.h"
#include "areas/browsers.h"
#include "areas/mender/upkeeper_controller.h"
#include "basekit/files.h"
#include "basekit/process.h"
#include "http_client.h"
#include "progtest/temp_folder.h"
#include "standins/upkeeper.h"

namespace serpiogate {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AreaFixture;
using testing::HttpClient;
using testing::WaitFor;

// Differs from each image the tests send, so an upload that should change nothing can be told from
// one that did.
constexpr char kOld[] = "the old image";
// Has hyphens of its own in front, so a delimiter line in the body starts with six: the two of the
// syntax and these four.
constexpr char kBoundary[] = "----b0undary";
const std::string kMultipart = std::string("multipart/form-data; boundary=") + kBoundary;

struct FormPart {
  std::string name;
  std::string content;
};

// With `closed` false the last delimiter is left out. Content-Length still matches what is sent,
// so the request is complete as HTTP while its multipart body is not.
std::string Body(const std::vector<FormPart>& parts, bool closed = true) {
  std::string body;
  for (const auto& part : parts) {
    // The file name climbs out of the folder on purpose. The tests expect the image as next.mender
    // and nothing else beside it, so the name a client gives must have no say in where the bytes
    // go.
    body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + part.name +
            "\"; filename=\"../../etc/" + part.name + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
            part.content + "\r\n";
  }
  if (closed) body += std::string("--") + kBoundary + "--\r\n";
  return body;
}

// Bytes that vary, so that a shifted or torn copy shows.
std::string Pattern(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  // The seed shifts all the values: seed 0 starts 7, 38, 69 and seed 1 starts 8, 39, 70. Uploads
  // with different seeds therefore differ in each byte they have in common.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + 7 + seed) % 256);
  return bytes;
}

std::string Request(std::size_t length, std::string_view content_type = kMultipart) {
  return "POST /v2/mender/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + std::string(content_type) +
         "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

class UploadTest : public ::testing::Test {
 protected:
  // Each test starts with an image in place, so that "unchanged" can be checked as well as
  // "replaced".
  void SetUp() override { ASSERT_TRUE(basekit::Write(data_.PathOf("next.mender"), kOld)); }

  std::string Image() const { return data_.Read("next.mender"); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data_.Root())) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
  }
  // Stricter than looking for a leftover by its name: a file of another name, or a folder, fails
  // it too.
  bool OnlyTheImage() const { return Names() == std::vector<std::string>{"next.mender"}; }
  // The path of a temporary file under way, or an empty string when there is none.
  std::string Temporary() const {
    for (const auto& name : Names()) {
      if (basekit::IsWriteLeftover(name)) return data_.PathOf(name);
    }
    return "";
  }
  // Throws when it cannot connect, as there is no client to return then and ASSERT works only in
  // functions returning void. GoogleTest reports the exception as a failure of the test.
  HttpClient Client() {
    auto client = HttpClient::Connect(area_.Port());
    if (!client) throw std::runtime_error(client.error().Text());
    return std::move(*client);
  }
  std::string Url() { return "http://127.0.0.1:" + std::to_string(area_.Port()); }

  // The order of these members matters: area_ takes the folder's path and the daemon's address
  // when it is built, and is destroyed before both of them.
  progtest::TempFolder data_{"mender-upload"};
  standins::Upkeeper daemon_;
  AreaFixture<mender::UpkeeperController> area_{"mender", "UPKEEPER", daemon_.Address(),
                                                BoardPaths{.data = data_.Root()}};
};

TEST_F(UploadTest, ATableOfBodies) {
  // 307203 bytes. The odd 3 keep the size off any multiple of a power-of-two buffer, so the last
  // piece copied is a short one.
  const std::string large = Pattern(300 * 1024 + 3, 1);
  // File parts are joined in order and other parts skipped: "AB", a note, "CD" gives "ABCD". An
  // empty file part is still a file part and makes the image empty, whereas a body without one is
  // refused with 400. A body that breaks off or is malformed answers 500, even after good content
  // such as "AB" has been read, and the old image must survive that.
  const struct {
    std::string name;
    std::string content_type;
    std::string body;
    int status;
    std::string reply;
    std::string image;
  } cases[] = {
      {"one file part", kMultipart, Body({{"file", large}}), 200, "", large},
      {"two file parts, another between", kMultipart, Body({{"file", "AB"}, {"note", "x"}, {"file", "CD"}}), 200, "",
       "ABCD"},
      {"an empty file part", kMultipart, Body({{"file", ""}}), 200, "", ""},
      {"another part only", kMultipart, Body({{"note", "x"}}), 400,
       R"({"status":400,"msg":"no part named \"file\" in the body: the image is unchanged"})", kOld},
      {"no parts", kMultipart, Body({}), 400,
       R"({"status":400,"msg":"no part named \"file\" in the body: the image is unchanged"})", kOld},
      {"not multipart", "application/json", R"({"file":"x"})", 400,
       R"({"status":400,"msg":"not a multipart body: the Content-Type is \"application/json\""})", kOld},
      {"no boundary", "multipart/form-data", Body({{"file", "x"}}), 400,
       R"({"status":400,"msg":"no boundary in the multipart Content-Type"})", kOld},
      {"no closing boundary", kMultipart, Body({{"file", large}}, false), 500,
       R"({"status":500,"msg":"multipart: the body ended before its closing boundary"})", kOld},
      {"a malformed part", kMultipart, Body({{"file", "AB"}}, false) + "--" + kBoundary + "\r\nno colon\r\n\r\n", 500,
       R"({"status":500,"msg":"multipart: malformed part header line"})", kOld},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Put back for each case, since the case before may have replaced it. The request below also
    // uses a new connection, so one that ended in an error cannot disturb the next case.
    ASSERT_TRUE(basekit::Write(data_.PathOf("next.mender"), kOld));
    auto answer = Client().Request("POST", "/v2/mender/upload", c.body, {{"Content-Type", c.content_type}});
    ASSERT_TRUE(answer) << answer.error().Text();
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->body, c.reply);
    EXPECT_EQ(Image(), c.image);
    EXPECT_TRUE(OnlyTheImage());
  }
  // The image's mode is the one a new file gets: 0666 less the umask.
  ASSERT_TRUE(Client().Request("POST", "/v2/mender/upload", Body({{"file", "x"}}), {{"Content-Type", kMultipart}}));
  // The umask can be read only by setting it, so it is set to 0 and put back at once. It belongs
  // to the whole process, and no upload is under way at this point that could create a file in
  // between.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022, for example, the expected mode is 0644.
  EXPECT_EQ(fs::status(data_.PathOf("next.mender")).permissions(), static_cast<fs::perms>(0666 & ~mask));
}

// A client killed inside a part: the gateway drops what it wrote and keeps serving.
TEST_F(UploadTest, AClientKilledHalfWay) {
  // All that the child needs, the bytes and the port, is prepared before the fork, because
  // building a string there would allocate memory.
  const std::string body = Body({{"file", Pattern(1 << 20, 2)}});
  const std::string sent = Request(body.size()) + body.substr(0, body.size() / 2);
  const int port = area_.Port();
  // Holds the child back: it blocks reading this pipe, with its connection open and half the body
  // sent, until the parent writes a byte.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t client = ::fork();
  if (client == 0) {
    // Only system calls here: the parent has threads.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) ::_exit(1);
    // A write may take fewer bytes than it was given, so the loop goes on from where the last one
    // stopped.
    for (std::size_t at = 0; at < sent.size();) {
      const ssize_t n = ::write(fd, sent.data() + at, sent.size() - at);
      if (n <= 0) ::_exit(1);
      at += static_cast<std::size_t>(n);
    }
    char word;
    (void)::read(go[0], &word, 1);
    ::raise(SIGKILL);
  }
  ::close(go[0]);
  // The gateway has written the start of the image to its temporary file.
  EXPECT_TRUE(WaitFor([&] {
    const auto temporary = Temporary();
    std::error_code ec;
    return !temporary.empty() && fs::file_size(temporary, ec) > 0;
  }, 20s));
  // Runs even if the wait above timed out, as EXPECT does not leave the test. Otherwise the child
  // would stay blocked on the pipe and never be collected.
  EXPECT_EQ(::write(go[1], "k", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(client, &status, 0), client);
  // Tells the intended death from the _exit(1) of a child that could not connect or send.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ::close(go[1]);
  // Polled, because the gateway learns of the closed connection only some time after the child has
  // died.
  EXPECT_TRUE(WaitFor([&] { return OnlyTheImage(); }, 20s)) << ::testing::PrintToString(Names());
  EXPECT_EQ(Image(), kOld);
  auto answer = Client().Request("POST", "/v2/mender/upload", Body({{"file", "after"}}), {{"Content-Type", kMultipart}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(Image(), "after");
}

// Two uploads under way at once each write a file of their own; the one that ends last is the image.
TEST_F(UploadTest, TwoUploadsAtOnce) {
  // The two differ in size as well as in seed, so a mixture of them equals neither.
  const std::string first = Body({{"file", Pattern(400 * 1024, 3)}});
  const std::string second = Body({{"file", Pattern(500 * 1024, 4)}});
  HttpClient a = Client();
  HttpClient b = Client();
  ASSERT_TRUE(a.SendRaw(Request(first.size()) + first.substr(0, first.size() / 2)));
  ASSERT_TRUE(b.SendRaw(Request(second.size()) + second.substr(0, second.size() / 2)));
  // Three names are the image and one temporary file for each upload. If both wrote to the same
  // file there would be two.
  EXPECT_TRUE(WaitFor([&] { return Names().size() == 3; }, 20s)) << ::testing::PrintToString(Names());
  EXPECT_EQ(Image(), kOld);
  // The upload that began second is finished first. Its answer is awaited before the image is
  // read, since only then must the new image be in place.
  ASSERT_TRUE(b.SendRaw(second.substr(second.size() / 2)));
  auto answered = b.ReadResponse();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 200);
  EXPECT_EQ(Image(), Pattern(500 * 1024, 4));
  // The first upload ends last and replaces the image, although the other was stored while it was
  // under way.
  ASSERT_TRUE(a.SendRaw(first.substr(first.size() / 2)));
  answered = a.ReadResponse();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 200);
  EXPECT_EQ(Image(), Pattern(400 * 1024, 3));
  EXPECT_TRUE(OnlyTheImage());
}

// curl's form upload, which asks with "Expect: 100-continue" before it sends the body.
TEST_F(UploadTest, FromCurl) {
  const std::string image = Pattern(20 * 1024 * 1024 + 5, 5);  // past the stretch handed to the disk early
  // The source lies in a folder below the data folder, which is why that folder is removed before
  // the names are checked.
  const std::string file = data_.Put("upload/image.mender", image);
  // --fail-with-body turns a status of 400 or more into a non-zero exit and still prints the
  // answer, which the checks below then show. The note comes first, so the image is not the first
  // part of the body.
  auto curl = basekit::Run({"/usr/bin/curl", "-sS", "--fail-with-body", "-H", "Expect: 100-continue", "-F",
                            "note=not the image", "-F", "file=@" + file, Url() + "/v2/mender/upload"},
                           {.time_limit = 60s});
  ASSERT_TRUE(curl) << curl.error().Text();
  EXPECT_EQ(curl->exit_status, 0) << curl->out << curl->err;
  EXPECT_EQ(curl->out, "");
  EXPECT_TRUE(Image() == image) << "the stored image differs from the file sent";
  fs::remove_all(data_.PathOf("upload"));
  EXPECT_TRUE(OnlyTheImage());
}

// Headless Chromium posting a FormData with fetch, as the web application does.
TEST_F(UploadTest, FromChromium) {
  constexpr std::size_t kSize = 1024 * 1024 + 17;
  auto browser = basekit::Run({"/usr/bin/python3", std::string(VANTREL_SOURCE_DIR) +
                                                       "/serpiogate/tests/areas/mender/browser_upload.py",
                               Url(), std::to_string(kSize), "90"},
                              {.time_limit = 120s});
  ASSERT_TRUE(browser) << browser.error().Text();
  EXPECT_EQ(browser->exit_status, 0) << browser->out << browser->err;
  EXPECT_NE(browser->out.find("answer: 200 \nok"), std::string::npos) << browser->out << browser->err;
  // The page has to fill its data by the same rule as Pattern with seed 0, byte i being (i * 31 +
  // 7) % 256. On failure the size is printed instead of a megabyte of bytes.
  EXPECT_TRUE(Image() == Pattern(kSize, 0)) << "the stored image differs from the one the page sent (" << Image().size()
                                   << " bytes)";
  EXPECT_TRUE(OnlyTheImage());
}

}  // namespace
}  // namespace serpiogate
