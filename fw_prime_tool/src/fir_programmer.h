#pragma once
// The neutral "Flat" filter in every FIR slot of the DSP: 512 taps, only the last one non-zero
// (1.0), so that each slot passes the signal unchanged apart from a fixed delay.

#include "basekit/logger.h"
#include "boardbus/communicator.h"
#include "boardbus/frame.h"

namespace fwprime {

inline constexpr int kFirSlots = 8;
inline constexpr std::size_t kFirBlockSize = 128;

// The 2096-byte record of the flat filter: the 48-byte header, then the taps.
wirebus::Bytes FlatFirRecord();

// Writes the record into slots 0 to 7, in blocks of 128 bytes (the last one padded with zeros).
// Never fails: a slot that cannot be selected is skipped, a failed block is logged and the next one
// sent.
void FirProgrammer(wirebus::Communicator& comm, basekit::Logger& log);

}  // namespace fwprime
