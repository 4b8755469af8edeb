#pragma once
// Board bus frames and the readers of their replies.
//
// A frame, the same in both directions (N payload bytes, N + 8 in all):
//   0x02 | board id | address | length L = N + 1, high byte first | command | payload | checksum | 0x04
// The checksum is the XOR of every byte after the start byte up to the last payload byte. Requests
// go to 0x80 (microcontroller) or 0x88 (DSP); replies and unsolicited messages carry their sender,
// 0xC0 or 0xC8.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "basekit/error.h"

namespace wirebus {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kStartByte = 0x02;
inline constexpr std::uint8_t kEndByte = 0x04;
inline constexpr std::uint8_t kMicroAddress = 0x80;
inline constexpr std::uint8_t kDspAddress = 0x88;
inline constexpr std::uint8_t kMicroSender = 0xC0;
inline constexpr std::uint8_t kDspSender = 0xC8;
// Bytes of a frame around its command and payload: start, board id, address, two of length,
// checksum, end.
inline constexpr std::size_t kFrameOverhead = 7;

// What an exchange gives: the result bytes and, when it failed, the error. A failed exchange still
// has its result: the device's code, 0xFE after a time-out, 0x4F for a refused request or reply.
struct Reply {
  Bytes data;
  std::optional<basekit::Error> error;

  bool ok() const { return !error.has_value(); }
  static Reply Success(Bytes data) { return {std::move(data), std::nullopt}; }
  static Reply Failure(Bytes data, std::string text) { return {std::move(data), basekit::Error(std::move(text))}; }
  static Reply Failure(Bytes data, basekit::Error error) { return {std::move(data), std::move(error)}; }
};

Bytes composeMessageToSend(std::uint8_t command, std::uint8_t address, std::span<const std::uint8_t> payload,
                           std::uint8_t boardID = 0);

// XOR of every byte but the first.
std::uint8_t calcChksum(std::span<const std::uint8_t> bytes);

// One output byte, 0 or 1, per input bit: byte i fills positions 8i to 8i+7, the most significant
// bit first, or the least significant first when reversed.
Bytes GetBits(std::span<const std::uint8_t> bytes, bool reversed);

// Readers of a whole reply frame, start to end byte. Each checks the frame's length first: a frame
// too short for its shape is a refused reply (0x4F), never a read past its end.
using Parser = Reply (*)(std::span<const std::uint8_t> frame);
Reply parseOperationResult(std::span<const std::uint8_t> frame);   // payload byte 0 is the result
Reply parseGetDatas(std::span<const std::uint8_t> frame);          // data bytes, then a status byte
Reply parseAddAutosendEntry(std::span<const std::uint8_t> frame);  // success when the last byte is 0
Reply emptyParser(std::span<const std::uint8_t> frame);            // always one zero byte
Reply dummyParser(std::span<const std::uint8_t> frame);            // commands with no reader of their own

// The reader of a reply: chosen by its sender (byte 2) and its command (byte 5) from the parser
// tables of the command set. A sender other than 0xC0 or 0xC8 is refused.
Reply parseResponse(std::span<const std::uint8_t> frame);

// True when byte length-2 of the frame is the XOR of bytes 1 to length-3.
bool ChecksumMatches(std::span<const std::uint8_t> frame);

}  // namespace wirebus
