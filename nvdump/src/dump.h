#pragma once
// The dump: every block of the scheme read from the DSP's FRAM, kept raw per block, decoded into a
// document in the scheme's form, and the failures listed.

#include <map>
#include <string>
#include <vector>

#include "basekit/clock.h"
#include "basekit/logger.h"
#include "boardbus/communicator.h"
#include "boardbus/dsp/scheme.h"
#include "record.h"

namespace jsontext {
class Writer;
}

namespace nvdump {

struct DumpDocument {
  std::string ProjectName;
  std::string ProjectRevision;
  std::int64_t FS = 0;
  std::map<std::string, std::map<std::string, std::map<std::string, DumpBlock>>> Sections;
};

void Encode(jsontext::Writer& out, const DumpBlock& block);
void Encode(jsontext::Writer& out, const DumpDocument& document);

// The scheme as the document starts: every block as the scheme has it.
DumpDocument DocumentOf(const dsp::Structure& scheme);

// The record of a block, or the failure with the bus's code. A number the bus cannot carry (above
// 65535) is refused before anything is sent, so that no other block's data shows under it.
wirebus::Reply ReadFram(wirebus::Communicator& comm, std::int64_t block_n);

struct Walked {
  DumpDocument document;
  std::vector<std::string> errors;  // one entry per failed block, in the order handled
};

// Reads every block in key order, writes each record to "<block_n>_<key>.bin" in `dest` and
// decodes it into the document.
Walked WalkBlocks(const dsp::Structure& scheme, wirebus::Communicator& comm, const std::string& dest,
                  basekit::Logger& log);

// "FRAM_DUMP_<project>_<yyyy-mm-dd_hh.mm>" at the given local time.
std::string DumpName(const std::string& project, basekit::Clock::Wall::time_point when);

// The dump whole: the walk, the document, errors.log. Fatal lines end the process where the
// document or errors.log cannot be written.
void Dump(const dsp::Structure& scheme, wirebus::Communicator& comm, const std::string& dest, basekit::Clock& clock,
          basekit::Logger& log);

}  // namespace nvdump
