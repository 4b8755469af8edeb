// The receiver's reader and the watch of the device folder, over pipes and FIFOs in a temporary
// folder that stands in for /dev/.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "basekit/channel.h"
#include "basekit/logger.h"
#include "progtest/temp_folder.h"
#include "src/device.h"

namespace keyactor {
namespace {

using namespace std::chrono_literals;

// Waits for a condition that another task brings about; bounded, so a fault fails instead of hanging.
template <class Pred>
bool WaitUntil(Pred pred) {
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  ~Pipe() {
    CloseWriter();
    if (read_end >= 0) close(read_end);
  }
  void Write(const std::string& bytes) const { ASSERT_EQ(write(write_end, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  void CloseWriter() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
};

TEST(KeyactorDevice, ReaderHandsOverPiecesOfAtMostOneHundredBytes) {
  Pipe pipe;
  basekit::Channel<std::string> chunks;
  basekit::Result<void> ended;
  std::jthread reader([&](std::stop_token stop) { ended = ReadChunks(pipe.read_end, chunks, stop); });

  struct Case {
    std::size_t written;
    std::vector<std::size_t> pieces;
  };
  const Case cases[] = {{16, {16}}, {72, {72}}, {100, {100}}, {144, {100, 44}}, {250, {100, 100, 50}}};
  for (const Case& c : cases) {
    std::string bytes;
    for (std::size_t i = 0; i < c.written; ++i) bytes.push_back(static_cast<char>(i));
    pipe.Write(bytes);
    std::string joined;
    for (std::size_t size : c.pieces) {
      auto chunk = chunks.ReceiveFor(20s);
      ASSERT_TRUE(chunk) << c.written;
      EXPECT_EQ(chunk->size(), size) << c.written;
      joined += *chunk;
    }
    EXPECT_EQ(joined, bytes);
  }
  // The end of the node ends the reader with an error, as a failed read does.
  pipe.CloseWriter();
  reader.join();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().Text(), "EOF");
}

TEST(KeyactorDevice, StopEndsTheReaderWhileItWaitsForAReadOrTheDispatcher) {
  for (bool with_chunk : {false, true}) {
    Pipe pipe;
    basekit::Channel<std::string> chunks;
    basekit::Result<void> ended = basekit::Fail("not ended");
    std::jthread reader([&](std::stop_token stop) { ended = ReadChunks(pipe.read_end, chunks, stop); });
    if (with_chunk) pipe.Write("0123456789abcdef");  // nobody takes it
    reader.request_stop();
    reader.join();
    EXPECT_TRUE(ended) << with_chunk;
  }
}

// What the watch tells its hooks, as a test reads it.
class Recorder {
 public:
  DeviceWatch::Hooks Hooks() {
    return {.notify = [this](bool connected) { Add(connected ? "CONNECTED" : "DISCONNECTED"); },
            .reader_ended = [this] { Add("reader ended"); }};
  }
  std::vector<std::string> Events() const {
    std::lock_guard guard(mutex_);
    return events_;
  }

 private:
  void Add(std::string event) {
    std::lock_guard guard(mutex_);
    events_.push_back(std::move(event));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

class KeyactorWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    log.SetLevel(basekit::LogLevel::kDebug);
    dev = folder.PathOf("dev");
    std::filesystem::create_directory(dev);
  }

  // Plugs a receiver: the folder usb/ with the FIFO hiddev0, opened for writing without waiting.
  int Plug() {
    std::filesystem::create_directory(dev + "/usb");
    EXPECT_EQ(mkfifo((dev + "/usb/hiddev0").c_str(), 0600), 0);
    return open((dev + "/usb/hiddev0").c_str(), O_RDWR | O_CLOEXEC);
  }

  bool Logged(std::string_view text) {
    std::lock_guard guard(mutex);
    for (const auto& line : lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  progtest::TempFolder folder{"keyactor_watch"};
  std::string dev;
  std::mutex mutex;
  std::vector<std::string> lines;
  basekit::Logger log{basekit::LogStyle::kLeveled, [this](std::string_view line) {
                        std::lock_guard guard(mutex);
                        lines.emplace_back(line);
                      }};
  basekit::Channel<std::string> chunks;
  Recorder recorder;
};

TEST_F(KeyactorWatch, PlugReadUnplug) {
  DeviceWatch watch(dev + "/", chunks, recorder.Hooks(), log);
  ASSERT_TRUE(watch.Watch());
  watch.Start();
  EXPECT_FALSE(watch.Connected());

  const int writer = Plug();
  ASSERT_GE(writer, 0);
  ASSERT_TRUE(WaitUntil([&] { return watch.Connected(); }));
  EXPECT_EQ(recorder.Events(), std::vector<std::string>{"CONNECTED"});
  ASSERT_EQ(write(writer, "abcd", 4), 4);
  auto chunk = chunks.ReceiveFor(20s);
  ASSERT_TRUE(chunk);
  EXPECT_EQ(*chunk, "abcd");

  // A second receiver while the first is read changes nothing.
  std::filesystem::create_directory(dev + "/usb2");
  ASSERT_EQ(write(writer, "efgh", 4), 4);
  chunk = chunks.ReceiveFor(20s);
  ASSERT_TRUE(chunk);
  EXPECT_EQ(*chunk, "efgh");
  EXPECT_TRUE(watch.Connected());
  EXPECT_EQ(recorder.Events(), std::vector<std::string>{"CONNECTED"});

  // Pulling it out ends the read: removed, disconnected, and the volume loops are stopped.
  close(writer);
  ASSERT_TRUE(WaitUntil([&] { return recorder.Events().size() == 3; }));
  EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"CONNECTED", "reader ended", "DISCONNECTED"}));
  EXPECT_FALSE(watch.Connected());
  EXPECT_TRUE(Logged("[ERROR] error reading from device : EOF"));

  // Plugged in again: a new reader.
  std::filesystem::remove_all(dev + "/usb");
  std::filesystem::remove_all(dev + "/usb2");
  const int again = Plug();
  ASSERT_TRUE(WaitUntil([&] { return watch.Connected(); }));
  EXPECT_EQ(recorder.Events().back(), "CONNECTED");
  watch.Stop();
  close(again);
}

TEST_F(KeyactorWatch, AFolderWithoutTheNodeLeavesTheReceiverDisconnected) {
  DeviceWatch watch(dev, chunks, recorder.Hooks(), log);
  ASSERT_TRUE(watch.Watch());
  watch.Start();
  // A printer makes usb/ with lp0: looked at for a second, then logged; no reader, no notification.
  std::filesystem::create_directory(dev + "/usb");
  std::ofstream(dev + "/usb/lp0").put('x');
  ASSERT_TRUE(WaitUntil([&] { return Logged("cannot open device file"); }));
  EXPECT_TRUE(Logged("[ERROR] no vantrel remote device found in " + dev + "/usb"));
  EXPECT_TRUE(Logged("devices : [lp0]"));
  EXPECT_FALSE(watch.Connected());
  EXPECT_TRUE(recorder.Events().empty());

  // The node that comes after its folder is found: the folder is looked at again.
  std::filesystem::remove_all(dev + "/usb");
  std::filesystem::create_directory(dev + "/usb");
  std::this_thread::sleep_for(100ms);  // the node follows its folder a moment later
  ASSERT_EQ(mkfifo((dev + "/usb/hiddev0").c_str(), 0600), 0);
  const int writer = open((dev + "/usb/hiddev0").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_TRUE(WaitUntil([&] { return watch.Connected(); }));
  EXPECT_EQ(recorder.Events(), std::vector<std::string>{"CONNECTED"});
  watch.Stop();
  close(writer);
}

TEST_F(KeyactorWatch, AReceiverPresentAtStartIsReadWithoutANotification) {
  const int writer = Plug();
  DeviceWatch watch(dev, chunks, recorder.Hooks(), log);
  ASSERT_TRUE(watch.Watch());
  watch.OpenPresent();
  watch.Start();
  EXPECT_TRUE(watch.Connected());
  EXPECT_TRUE(Logged("found an already connected device " + dev + "/usb/hiddev0"));
  EXPECT_TRUE(recorder.Events().empty());
  watch.Stop();
  // Stopping ends the reader like a removal does.
  EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"reader ended", "DISCONNECTED"}));
  close(writer);
}

TEST_F(KeyactorWatch, AnEmptyUsbFolderAtStartIsLoggedAndNotFatal) {
  std::filesystem::create_directory(dev + "/usb");
  DeviceWatch watch(dev, chunks, recorder.Hooks(), log);
  ASSERT_TRUE(watch.Watch());
  watch.OpenPresent();
  EXPECT_TRUE(Logged("[ERROR] no remote device found in " + dev + "/usb"));
  EXPECT_FALSE(watch.Connected());
}

TEST_F(KeyactorWatch, AMissingFolderCannotBeWatched) {
  DeviceWatch watch(folder.PathOf("nowhere"), chunks, recorder.Hooks(), log);
  EXPECT_FALSE(watch.Watch());
}

}  // namespace
}  // namespace keyactor
