// The board bus receiver's frame scanner and the reply readers, fed what a noisy serial line may
// carry. The first byte picks how the rest arrives: how many bytes each read brings, and whether a
// read time-out passes between reads.
//
// What must hold: every frame found is whole (start and end byte, its length field matching its
// size, within the buffer, checksum right) and scans again to itself alone; every reader, fed any
// frame or any bytes, answers within the frame and fails with a code; meter readings stay within
// the three tables.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "basekit/logger.h"
#include "boardbus/frame.h"
#include "boardbus/frame_scanner.h"
#include "boardbus/unsolicited.h"
#include "check.h"

namespace {

using wirebus::Bytes;

basekit::Logger& Silent() {
  static basekit::Logger log(basekit::LogStyle::kLeveled, [](std::string_view) {});
  return log;
}

void CheckWhole(const Bytes& frame) {
  FUZZ_CHECK(frame.size() >= wirebus::kFrameOverhead + 2);
  FUZZ_CHECK(frame.size() <= wirebus::kMessageBufferSize - 1);
  FUZZ_CHECK(frame.front() == wirebus::kStartByte);
  FUZZ_CHECK(frame.back() == wirebus::kEndByte);
  const std::size_t length = static_cast<std::size_t>(frame[3]) << 8 | frame[4];
  FUZZ_CHECK(length + wirebus::kFrameOverhead == frame.size());
  FUZZ_CHECK(wirebus::ChecksumMatches(frame));
}

void CheckReaders(std::span<const std::uint8_t> bytes) {
  for (wirebus::Parser parser : {wirebus::parseOperationResult, wirebus::parseGetDatas, wirebus::parseAddAutosendEntry,
                                 wirebus::emptyParser, wirebus::dummyParser, wirebus::parseResponse}) {
    const wirebus::Reply reply = parser(bytes);
    FUZZ_CHECK(reply.ok() || !reply.data.empty() || reply.error.has_value());
    if (reply.ok()) FUZZ_CHECK(reply.data.size() <= bytes.size() + 1);
  }
  const wirebus::AutosendSingleFrame meters = wirebus::parseAutoReadData(bytes, Silent());
  FUZZ_CHECK(meters.Input.size() <= 16 && meters.Output.size() <= 16 && meters.Limiter.size() <= 16);
  (void)wirebus::parseGpioState(bytes);
  (void)wirebus::parseResetButton(bytes, Silent());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  std::span<const std::uint8_t> stream(data + 1, size - 1);
  const std::size_t chunk = 1 + (mode & 0x3F);
  const bool idle_between = (mode & 0x40) != 0;

  std::vector<Bytes> frames;
  wirebus::FrameScanner scanner([&](Bytes frame) { frames.push_back(std::move(frame)); },
                                [](const wirebus::DroppedFrame& dropped) { FUZZ_CHECK(!dropped.held.empty()); });
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    scanner.Feed(stream.subspan(at, std::min(chunk, stream.size() - at)));
    if (idle_between) scanner.Idle();
  }
  scanner.Idle();
  FUZZ_CHECK(!scanner.Holding());

  for (const Bytes& frame : frames) {
    CheckWhole(frame);
    std::vector<Bytes> again;
    wirebus::FrameScanner rescan([&](Bytes f) { again.push_back(std::move(f)); }, [](const wirebus::DroppedFrame&) {});
    rescan.Feed(frame);
    FUZZ_CHECK(again.size() == 1 && again[0] == frame);
    CheckReaders(frame);
  }
  CheckReaders(stream);
  return 0;
}
