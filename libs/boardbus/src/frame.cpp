#include "boardbus/frame.h"

#include <map>

#include "basekit/format.h"
#include "boardbus/errors.h"

namespace wirebus {
namespace {

// Frame positions of a reply.
constexpr std::size_t kSenderAt = 2;
constexpr std::size_t kCommandAt = 5;
constexpr std::size_t kPayloadAt = 6;
// The smallest frame with one payload byte.
constexpr std::size_t kShortestReply = kFrameOverhead + 2;

Reply TooShort(std::span<const std::uint8_t> frame) {
  return Reply::Failure({kRefusedCode}, basekit::Format("error : response too short ( %d bytes )", frame.size()));
}

// The byte just before the checksum: the last payload byte.
std::uint8_t LastPayloadByte(std::span<const std::uint8_t> frame) { return frame[frame.size() - 3]; }

Reply CodeReply(std::uint8_t code) {
  if (code == 0) return Reply::Success({code});
  return Reply::Failure({code}, getErrorString(code));
}

using Table = std::map<std::uint8_t, Parser>;

// Replies of the microcontroller by command byte. 0xA7 (start or stop the microcontroller) answers
// with a result byte like the other setters: read without a reader of its own, every exchange of it
// would fail, a successful one too.
const Table& MicroParsers() {
  static const Table table = [] {
    Table t;
    for (std::uint8_t command : {0x70, 0x80, 0x82, 0x84, 0x85, 0x88, 0x8C, 0x8E, 0x91, 0x9A, 0x9B, 0x9C, 0xA0,
                                 0xA2, 0xA6, 0xA8, 0xA9, 0xAB, 0xAD, 0xB6}) {
      t[command] = parseGetDatas;
    }
    for (std::uint8_t command : {0x81, 0x83, 0x86, 0x87, 0x89, 0x8B, 0x8D, 0x90, 0x94, 0x95, 0x96, 0x97, 0x99,
                                 0x9D, 0x9E, 0x9F, 0xA1, 0xA4, 0xA5, 0xA7, 0xAE, 0xAF}) {
      t[command] = parseOperationResult;
    }
    t[0x7F] = emptyParser;
    return t;
  }();
  return table;
}

// Replies of the DSP by command byte.
const Table& DspParsers() {
  static const Table table = [] {
    Table t;
    for (std::uint8_t command : {0x80, 0x81, 0x96, 0x98, 0xA1, 0xAE}) t[command] = parseGetDatas;
    for (std::uint8_t command : {0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x97, 0x99, 0x9A, 0x9B, 0x9D, 0x9F, 0xA0,
                                 0xA5, 0xA6, 0xA7, 0xA9, 0xAB}) {
      t[command] = parseOperationResult;
    }
    t[0x9C] = parseAddAutosendEntry;
    return t;
  }();
  return table;
}

Parser Lookup(const Table& table, std::uint8_t command) {
  auto found = table.find(command);
  return found == table.end() ? dummyParser : found->second;
}

}  // namespace

Bytes composeMessageToSend(std::uint8_t command, std::uint8_t address, std::span<const std::uint8_t> payload,
                           std::uint8_t boardID) {
  const std::size_t length = payload.size() + 1;
  Bytes frame;
  frame.reserve(payload.size() + kFrameOverhead + 1);
  frame.push_back(kStartByte);
  frame.push_back(boardID);
  frame.push_back(address);
  frame.push_back(static_cast<std::uint8_t>(length >> 8));
  frame.push_back(static_cast<std::uint8_t>(length & 0xFF));
  frame.push_back(command);
  frame.insert(frame.end(), payload.begin(), payload.end());
  frame.push_back(calcChksum(frame));
  frame.push_back(kEndByte);
  return frame;
}

std::uint8_t calcChksum(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  for (std::size_t i = 1; i < bytes.size(); ++i) sum ^= bytes[i];
  return sum;
}

Bytes GetBits(std::span<const std::uint8_t> bytes, bool reversed) {
  Bytes bits;
  bits.reserve(bytes.size() * 8);
  for (std::uint8_t byte : bytes) {
    for (int i = 0; i < 8; ++i) {
      const int shift = reversed ? i : 7 - i;
      bits.push_back(static_cast<std::uint8_t>((byte >> shift) & 1));
    }
  }
  return bits;
}

bool ChecksumMatches(std::span<const std::uint8_t> frame) {
  if (frame.size() < 3) return false;
  return calcChksum(frame.first(frame.size() - 2)) == frame[frame.size() - 2];
}

Reply parseOperationResult(std::span<const std::uint8_t> frame) {
  if (frame.size() < kShortestReply) return TooShort(frame);
  return CodeReply(frame[kPayloadAt]);
}

Reply parseGetDatas(std::span<const std::uint8_t> frame) {
  if (frame.empty()) return Reply::Failure({kRefusedCode}, "error : received empty response from micro");
  if (frame.size() < kShortestReply) return TooShort(frame);
  const std::uint8_t status = LastPayloadByte(frame);
  if (status != 0) return CodeReply(status);
  return Reply::Success(Bytes(frame.begin() + kPayloadAt, frame.end() - 3));
}

Reply parseAddAutosendEntry(std::span<const std::uint8_t> frame) {
  if (frame.size() < kShortestReply) return TooShort(frame);
  if (LastPayloadByte(frame) == 0) return Reply::Success({0});
  return CodeReply(frame[kPayloadAt]);
}

Reply emptyParser(std::span<const std::uint8_t>) { return Reply::Success({0}); }

Reply dummyParser(std::span<const std::uint8_t> frame) {
  if (frame.empty()) {
    return Reply::Failure({kRefusedCode}, "yeah, this is a dummy response parser and ... data are not vaild ");
  }
  Bytes copy(frame.begin(), frame.end());
  return Reply::Failure(copy, basekit::Format("this is a dummy response parser : parsing for that command wasn't "
                                              "implemented yet %+v",
                                              copy));
}

Reply parseResponse(std::span<const std::uint8_t> frame) {
  if (frame.size() <= kCommandAt) return TooShort(frame);
  switch (frame[kSenderAt]) {
    case kMicroSender:
      return Lookup(MicroParsers(), frame[kCommandAt])(frame);
    case kDspSender:
      return Lookup(DspParsers(), frame[kCommandAt])(frame);
    default:
      return Reply::Failure({kRefusedCode}, basekit::Format("wrong sender in response : not micro(%X),not DSP(%X)",
                                                            kMicroSender, kDspSender));
  }
}

}  // namespace wirebus
