// Finding frames in the serial byte stream: whatever breaks one frame, the good frames behind it
// are still found.

#include "boardbus/frame_scanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

namespace wirebus {
namespace {

using ::testing::ElementsAre;
using Why = DroppedFrame::Why;

Bytes Meter(std::uint8_t fill) {
  Bytes payload(48, fill);
  return composeMessageToSend(0xA2, kDspSender, payload);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct Scan {
  std::vector<Bytes> frames;
  std::vector<Why> drops;
  FrameScanner scanner{[this](Bytes frame) { frames.push_back(std::move(frame)); },
                       [this](const DroppedFrame& dropped) { drops.push_back(dropped.why); }};
};

const Bytes kGood = composeMessageToSend(0x80, kMicroSender, Bytes{1, 4, 10, 0});

TEST(FrameScanner, EveryFaultIsFollowedByAGoodFrameThatArrives) {
  Bytes bad_checksum = kGood;
  bad_checksum[bad_checksum.size() - 2] ^= 0x5A;
  Bytes no_end = kGood;
  no_end.back() = 0x07;
  const Bytes truncated(kGood.begin(), kGood.begin() + 6);
  struct Case {
    std::string_view name;
    Bytes before;
    std::vector<Why> drops;
  };
  const Case cases[] = {
      {"noise", {0x11, 0x13, 0xFF, 0x04, 0x00}, {}},
      {"a stray start byte", {0x02}, {Why::kLength}},
      {"wrong checksum", bad_checksum, {Why::kChecksum}},
      {"length field 0", {0x02, 0x00, 0xC0, 0x00, 0x00, 0x80}, {Why::kLength}},
      {"length field 1", {0x02, 0x00, 0xC0, 0x00, 0x01, 0x80, 0x41, 0x04}, {Why::kLength}},
      {"length field 65535", {0x02, 0x00, 0xC0, 0xFF, 0xFF, 0x80}, {Why::kLength}},
      {"no end byte", no_end, {Why::kNoEndByte}},
      {"a byte between checksum and end", Concat({Bytes(kGood.begin(), kGood.end() - 1), {0x00, 0x04}}),
       {Why::kNoEndByte}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scan scan;
    scan.scanner.Feed(Concat({c.before, kGood}));
    EXPECT_THAT(scan.frames, ElementsAre(kGood));
    EXPECT_EQ(scan.drops, c.drops);
    EXPECT_FALSE(scan.scanner.Holding());
  }

  // A truncated frame swallows the start of the next one until its checksum fails; the next is
  // still found. Alone, it is dropped after a read time-out with nothing read.
  Scan scan;
  scan.scanner.Feed(Concat({truncated, kGood}));
  EXPECT_THAT(scan.frames, ElementsAre(kGood));
  scan.scanner.Feed(truncated);
  EXPECT_TRUE(scan.scanner.Holding());
  scan.scanner.Idle();
  EXPECT_FALSE(scan.scanner.Holding());
  EXPECT_EQ(scan.drops.back(), Why::kIncomplete);
  scan.scanner.Feed(kGood);
  EXPECT_THAT(scan.frames, ElementsAre(kGood, kGood));
}

TEST(FrameScanner, ABoardReadingRequestsTakesOnesWithoutPayload) {
  std::vector<Bytes> frames;
  FrameScanner requests([&](Bytes frame) { frames.push_back(std::move(frame)); }, [](const DroppedFrame&) {}, 1);
  const Bytes version = composeMessageToSend(0x80, kMicroAddress, {});
  requests.Feed(Concat({version, kGood}));
  EXPECT_THAT(frames, ElementsAre(version, kGood));
}

TEST(FrameScanner, FramesSplitAcrossReadsAndBackToBack) {
  Scan scan;
  const Bytes stream = Concat({Meter(1), kGood, Meter(2)});
  for (std::uint8_t byte : stream) scan.scanner.Feed(std::span(&byte, 1));
  EXPECT_THAT(scan.frames, ElementsAre(Meter(1), kGood, Meter(2)));
  EXPECT_TRUE(scan.drops.empty());
}

TEST(FrameScanner, TheLongestFrameFitsAndOneByteMoreIsRefused) {
  Scan scan;
  const Bytes longest = composeMessageToSend(0x92, kDspSender, Bytes(kMaxLengthField - 1, 0x33));
  ASSERT_EQ(longest.size(), kMessageBufferSize - 1);
  const Bytes too_long = composeMessageToSend(0x92, kDspSender, Bytes(kMaxLengthField, 0x33));
  scan.scanner.Feed(Concat({longest, too_long, kGood}));
  EXPECT_THAT(scan.frames, ElementsAre(longest, kGood));
  EXPECT_EQ(scan.drops.front(), Why::kLength);
}

TEST(FrameScanner, EveryValidFrameOfASeededNoiseStreamIsFound) {
  std::mt19937 random(20261231);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<Bytes> sent;
  Bytes stream;
  for (int i = 0; i < 400; ++i) {
    const int noise = byte(random) % 24;
    for (int n = 0; n < noise; ++n) {
      // Start bytes are common in the noise, so that false frames are tried often.
      stream.push_back(byte(random) < 40 ? kStartByte : static_cast<std::uint8_t>(byte(random)));
    }
    Bytes payload(static_cast<std::size_t>(1 + byte(random) % 60));
    for (auto& b : payload) b = static_cast<std::uint8_t>(byte(random));
    sent.push_back(composeMessageToSend(static_cast<std::uint8_t>(byte(random)), kDspSender, payload));
    stream.insert(stream.end(), sent.back().begin(), sent.back().end());
  }
  Scan scan;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t chunk = std::min<std::size_t>(stream.size() - at, 1 + byte(random) % 200);
    scan.scanner.Feed(std::span(stream).subspan(at, chunk));
    at += chunk;
  }
  scan.scanner.Idle();
  // Every frame sent is found, in order; noise may at most add frames of its own between them.
  std::size_t next = 0;
  for (const Bytes& frame : scan.frames) {
    if (next < sent.size() && frame == sent[next]) ++next;
  }
  EXPECT_EQ(next, sent.size());

}

}  // namespace
}  // namespace wirebus
