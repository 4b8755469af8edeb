#pragma once
// The board bus's error codes and the names of the devices on the board.
//
// The microcontroller and the DSP answer a failed command with a one-byte code: the result byte of
// a result reply, the status byte of a data reply. 0x01 to 0x43 come from the devices' firmware,
// 0xFA to 0xFF from the bus layer on either side; the host gives a reply time-out 0xFE and a
// request or reply it refuses 0x4F (not in the table).

#include <cstdint>
#include <string>

#include "basekit/error.h"

namespace wirebus {

inline constexpr std::uint8_t WIREBUS_CMDTOUT_ERR = 0xFE;
inline constexpr std::uint8_t kRefusedCode = 0x4F;

// The code's text ("MAIN_WRONG_STATUS"); a code not in the table gives "error number '0X44' ".
basekit::Error getErrorString(std::uint8_t code);

// The on-board device that bit number `bit` of the microcontroller's device flags stands for;
// "not found" for a number outside 0 to 31.
std::string ReturnStatusString(int bit);

}  // namespace wirebus
