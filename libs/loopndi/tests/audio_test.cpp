#include "loopndi/audio.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "loopndi/registry.h"
#include "progtest/temp_folder.h"

namespace loopndi {
namespace {

using namespace std::chrono_literals;

bool Eventually(const std::function<bool()>& done) {
  for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

// A planar frame whose channel c, sample s is first + s + 1000 * c.
std::vector<float> Ramp(std::uint32_t channels, std::uint32_t samples, float first) {
  std::vector<float> planar;
  for (std::uint32_t c = 0; c < channels; ++c)
    for (std::uint32_t s = 0; s < samples; ++s) planar.push_back(first + static_cast<float>(s) + 1000.0f * static_cast<float>(c));
  return planar;
}

std::vector<float> Capture(SyncBuffer& buffer, int rate, int channels, int samples) {
  std::vector<float> out(static_cast<std::size_t>(channels * samples), -1.0f);
  buffer.Capture(out.data(), rate, channels, samples);
  return out;
}

TEST(LoopndiSyncBuffer, GivesExactlyTheAskedShape) {
  SyncBuffer buffer;
  EXPECT_EQ(Capture(buffer, 48000, 2, 4), std::vector<float>(8, 0.0f)) << "silence before any frame";
  buffer.Push({48000, 2, 4, 0}, Ramp(2, 4, 1).data());
  EXPECT_EQ(Capture(buffer, 48000, 2, 4), std::vector<float>(8, 0.0f)) << "one period waiting is not enough to start";
  buffer.Push({48000, 2, 4, 0}, Ramp(2, 4, 5).data());
  EXPECT_EQ(Capture(buffer, 48000, 2, 4), Ramp(2, 4, 1));
  // Half a period left: it comes, then silence, and the buffer waits for two periods again.
  buffer.Push({48000, 2, 2, 0}, Ramp(2, 2, 9).data());
  EXPECT_EQ(Capture(buffer, 48000, 2, 6), (std::vector<float>{5, 6, 7, 8, 9, 10, 1005, 1006, 1007, 1008, 1009, 1010}));
  EXPECT_EQ(Capture(buffer, 48000, 2, 4), std::vector<float>(8, 0.0f));
  EXPECT_EQ(buffer.Mismatches(), 0u);
  EXPECT_EQ(buffer.DroppedFrames(), 0u);
}

TEST(LoopndiSyncBuffer, ChannelsRatesAndTheBound) {
  struct Case {
    const char* what;
    std::uint32_t rate, channels;
    int asked_channels;
    std::vector<float> expected;
    std::uint64_t mismatches;
  };
  const Case cases[] = {
      {"extra channels are left out", 48000, 3, 2, {1, 2, 1001, 1002}, 0},
      {"missing channels are silent", 48000, 1, 2, {1, 2, 0, 0}, 0},
      {"another rate is silence", 44100, 2, 2, {0, 0, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyncBuffer buffer;
    buffer.Push({c.rate, c.channels, 4, 0}, Ramp(c.channels, 4, 1).data());
    EXPECT_EQ(Capture(buffer, 48000, c.asked_channels, 2), c.expected);
    EXPECT_EQ(buffer.Mismatches(), c.mismatches);
  }

  SyncBuffer behind;
  for (int k = 0; k < 10; ++k) behind.Push({48000, 1, 4, 0}, Ramp(1, 4, static_cast<float>(4 * k)).data());
  EXPECT_EQ(Capture(behind, 48000, 1, 4), (std::vector<float>{32, 33, 34, 35})) << "back to two periods";
  EXPECT_EQ(behind.DroppedFrames(), 32u);
  EXPECT_EQ(Capture(behind, 48000, 1, 4), (std::vector<float>{36, 37, 38, 39}));
}

class LoopndiAudio : public ::testing::Test {
 protected:
  progtest::TempFolder temp{"loopndi_audio"};
  std::string folder = temp.PathOf("registry");
};

TEST_F(LoopndiAudio, FramesReachEveryConnectedReceiver) {
  auto announcement = Announcement::Create(folder, "Studio");
  ASSERT_TRUE(announcement);
  AudioSender sender((*announcement)->ListeningSocket());
  SyncBuffer first, second;
  AudioReceiver a(folder, "Studio", first);
  AudioReceiver b(folder, "Studio", second);
  ASSERT_TRUE(Eventually([&] { return sender.Connections() == 2; }));
  // A stride wider than the samples: only the samples travel.
  std::vector<float> padded = {1, 2, 3, -7, 11, 12, 13, -7};
  for (int k = 0; k < 2; ++k) sender.Send({48000, 2, 3, 77}, padded.data(), 4);
  ASSERT_TRUE(Eventually([&] { return a.Frames() == 2 && b.Frames() == 2; }));
  for (SyncBuffer* buffer : {&first, &second})
    EXPECT_EQ(Capture(*buffer, 48000, 2, 3), (std::vector<float>{1, 2, 3, 11, 12, 13}));
  EXPECT_EQ(sender.Dropped(), 0u);
}

// A source that sends what it likes, announced under `name`.
class RogueSource {
 public:
  RogueSource(const std::string& folder, const std::string& name) : announcement_(*Announcement::Create(folder, name)) {}
  int Accept() { return ::accept(announcement_->ListeningSocket(), nullptr, nullptr); }

 private:
  std::unique_ptr<Announcement> announcement_;
};

TEST_F(LoopndiAudio, AReceiverClosesAConnectionWhoseFrameIsOutOfBounds) {
  const FrameHeader headers[] = {
      {48000, 65, 16, 0}, {48000, 2, 16385, 0}, {0, 2, 16, 0}, {48000, 0, 16, 0}, {48000, 2, 0, 0}, {768001, 2, 16, 0}};
  RogueSource rogue(folder, "Rogue");
  SyncBuffer buffer;
  AudioReceiver receiver(folder, "Rogue", buffer);
  std::uint64_t refused = 0;
  for (const FrameHeader& header : headers) {
    SCOPED_TRACE(std::to_string(header.channels) + " channels, " + std::to_string(header.samples) + " samples");
    const int fd = rogue.Accept();
    ASSERT_GE(fd, 0);
    unsigned char bytes[kHeaderBytes];
    EncodeHeader(header, bytes);
    ASSERT_EQ(::send(fd, bytes, sizeof bytes, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof bytes));
    char byte = 0;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "the receiver closed the connection";
    ::close(fd);
    EXPECT_EQ(receiver.Refused(), ++refused);
  }
  EXPECT_EQ(receiver.Frames(), 0u);
}

TEST_F(LoopndiAudio, AReceiverThatDoesNotReadLosesItsOldestFramesAndTheSenderGoesOn) {
  auto announcement = Announcement::Create(folder, "Studio");
  ASSERT_TRUE(announcement);
  AudioSender sender((*announcement)->ListeningSocket());
  const std::string& url = (*announcement)->Url();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int stuck = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(stuck, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_TRUE(Eventually([&] { return sender.Connections() == 1; }));
  const std::vector<float> big(2 * kMostSamples, 0.25f);
  for (int k = 0; k < 2000 && sender.Dropped() == 0; ++k) sender.Send({48000, 2, kMostSamples, 0}, big.data(), kMostSamples);
  EXPECT_GT(sender.Dropped(), 0u);
  ::close(stuck);
  EXPECT_TRUE(Eventually([&] { return sender.Connections() == 0; })) << "a connection that went away is closed";
}

TEST(LoopndiWire, HeaderRoundTripsLittleEndian) {
  unsigned char bytes[kHeaderBytes];
  EncodeHeader({48000, 2, 480, -2}, bytes);
  EXPECT_EQ(bytes[0], 0x80);
  EXPECT_EQ(bytes[1], 0xBB);
  const FrameHeader back = DecodeHeader(bytes);
  EXPECT_EQ(back.sample_rate, 48000u);
  EXPECT_EQ(back.channels, 2u);
  EXPECT_EQ(back.samples, 480u);
  EXPECT_EQ(back.timecode, -2);
}

}  // namespace
}  // namespace loopndi
