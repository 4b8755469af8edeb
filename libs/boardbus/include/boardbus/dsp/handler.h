#pragma once
// The DSP handler: the valorized scheme (the last value written to or read from the DSP for every
// parameter) behind its lock, the board bus it drives the DSP through, and the bypass map with its
// file. Its creation, file rewrite and coherence check are built on top of these.

#include <cstdint>
#include <mutex>
#include <string>

#include "basekit/error.h"
#include "basekit/logger.h"
#include "boardbus/communicator.h"
#include "boardbus/dsp/bypass.h"
#include "boardbus/dsp/scheme.h"

namespace dsp {

struct ParameterValue {
  float Value = 0;
  float Min = 0;
  float Max = 0;
};

// A filter block as the DSP holds it.
struct FilterBlock {
  std::string Type;
  float Freq = 0;
  float Boost = 0;
  float Q = 0;
  float Polarity = 0;
};

class Communicator {
 public:
  Communicator(Structure valorized, wirebus::Communicator& comm, BypassMap bypass, std::string bypass_path,
               basekit::Logger& log)
      : valorized_(std::move(valorized)),
        comm_(comm),
        bypass_(std::move(bypass)),
        bypass_path_(std::move(bypass_path)),
        log_(log) {}

  // Copies, under the lock.
  basekit::Result<BlockStructure> GetBlockStructure(const BlockInfo& info) const;
  basekit::Result<BlockStructure> getBlock(const BlockInfo& info) const;
  basekit::Result<BlockStructure> GetCompleteBlock(const BlockInfo& info) const;
  basekit::Result<ParameterValue> getSingleBlockParameter(const BlockInfo& info, std::string_view parameter) const;
  basekit::Result<std::uint8_t> getParamNumberFromName(const BlockInfo& info, std::string_view parameter) const;
  Structure deepCopyDspStruct() const;
  basekit::Result<std::string> GetDSPStructure() const;
  // The sections alone, without the blocks whose name holds "-".
  basekit::Result<std::string> GetValorizedDspStructureAsJSONString() const;
  bool checkBlockExistence(const BlockInfo& info) const;
  basekit::Result<float> readParamFromInMemory(const BlockInfo& info, std::string_view parameter) const;

  // Reads from the DSP over the board bus.
  basekit::Result<std::uint8_t> getDspFilterTypeFromDsp(const BlockInfo& info);
  basekit::Result<float> getBlockParameterFromDsp(const BlockInfo& info, std::string_view parameter);
  // A failed polarity read gives polarity 0 and no error; any other failure the values read so far.
  struct FilterRead {
    FilterBlock block;
    std::optional<basekit::Error> error;
  };
  FilterRead readFilterBlockFromDsp(const BlockInfo& info);

  // The bypass map.
  basekit::Result<BlockStructure> GetBypassedLowerBlock(const BlockInfo& info) const;
  const BypassMap& GetBypassedMap() const { return bypass_; }
  bool GetBypassedBlockStatusFromBypassedMap(const BlockInfo& info) const;
  basekit::Result<BlockStructure> getBypassedBlock(const BlockInfo& info) const { return GetBypassedLowerBlock(info); }
  // Each change rewrites the file whole.
  basekit::Result<void> addBlockToBypassedMap(const BlockInfo& info, BlockStructure block);
  basekit::Result<void> deleteBlockFromBypassedMap(const BlockInfo& info);
  basekit::Result<void> setBypassProperty(const BlockInfo& info, bool bypass);
  basekit::Result<void> writeBypassMapOnFile() const { return dsp::writeBypassMapOnFile(bypass_path_, bypass_); }

  wirebus::Communicator& comm() { return comm_; }

 private:
  const BlockStructure* FindLocked(const BlockInfo& upper) const;
  basekit::Result<BlockStructure> CompleteBlock(const BlockInfo& info) const;

  mutable std::mutex lock_;
  Structure valorized_;
  wirebus::Communicator& comm_;
  BypassMap bypass_;
  const std::string bypass_path_;
  basekit::Logger& log_;
};

}  // namespace dsp
