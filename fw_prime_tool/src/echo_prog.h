#pragma once
// The DSP's read-back (autosend) tables: every block of the scheme whose name holds "RBACK" gets one
// autoread entry, in the table of its kind (0 input, 1 output, 2 limiters), with the thresholds of
// its channel from the machine configuration.

#include <optional>
#include <string_view>
#include <vector>

#include "basekit/error.h"
#include "basekit/logger.h"
#include "boardbus/communicator.h"
#include "boardbus/dsp/scheme.h"
#include "src/machine.h"

namespace fwprime {

// The read-back blocks in byte order of section, channel and block names, so that the table a block
// of another section inherits from the block before it is the same on every run.
std::vector<dsp::BlockInfo> checkSectionBlocks(const dsp::Structure& scheme);

// The number after the first three characters: CHL007 gives 7.
basekit::Result<int> getChNumberFromName(std::string_view channel);

// The 13-byte autoread entry of the block at the channel index (channel number less one). Nothing
// when the configuration lists no channel of the table's kind (tables 0 and 1).
std::optional<wirebus::Bytes> CreatePayload(const ConfigMetadataStruct& config, const dsp::BlockStructure& block,
                                            int index, int table, basekit::Logger& log);

// Programs every read-back block; each failure is logged and only that block is skipped.
void EchoFunc(wirebus::Communicator& comm, const dsp::Structure& scheme, const ConfigMetadataStruct& config,
              basekit::Logger& log);

}  // namespace fwprime
