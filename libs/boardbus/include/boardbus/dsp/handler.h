#pragma once
// The DSP handler: the valorized scheme (the last value written to or read from the DSP for every
// parameter) behind its lock, the board bus it drives the DSP through, the scheme file kept equal to
// the valorized scheme, and the bypass map with its file.
//
// Locks, always taken in this order: the write lock serialises the operations that change the DSP
// (from the equality test to the store, so that the DSP and the structure end on the same value),
// then `lock_` guards the structure for one lookup or store. Board bus commands are sent outside
// `lock_`; the scheme file is rewritten by one background writer that coalesces pending rewrites.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "basekit/clock.h"
#include "basekit/error.h"
#include "basekit/logger.h"
#include "boardbus/communicator.h"
#include "boardbus/dsp/bypass.h"
#include "boardbus/dsp/factory_preset.h"
#include "boardbus/dsp/scheme.h"

namespace dsp {

struct ParameterValue {
  float Value = 0;
  float Min = 0;
  float Max = 0;
};

// A filter block as the DSP holds it.
struct FilterState {
  std::string Type;
  float Freq = 0;
  float Boost = 0;
  float Q = 0;
  float Polarity = 0;
};

class SchemeFileWriter;

// One meter table entry as the DSP holds it.
struct AutosendEntry {
  std::string ChannelName;
  float MinDB = 0;
  float MaxDB = 0;
};

class Communicator;

// Channels of one section as they come from outside: channel name -> blocks.
using SectionChannels = std::map<std::string, ChannelStructure>;

// Reads and decodes the scheme file; the handler rewrites it only when it could be opened for
// writing here. With `check_coherence` the coherence check runs beside the caller (on `clock`) once
// the handler is returned. `comm` is the caller's until Close, which closes it.
basekit::Result<std::unique_ptr<Communicator>> NewDspHandler(const std::string& scheme_path, wirebus::Communicator& comm,
                                                             const std::string& bypass_path, bool check_coherence,
                                                             bool read_bypass_map, basekit::Logger& log,
                                                             basekit::Clock& clock);

// Type code, type name and, for the names of the old block's order, values within 0.01.
bool checkBlockEquality(const BlockStructure& old_block, const BlockStructure& new_block, basekit::Logger& log);

class Communicator {
 public:
  Communicator(Structure valorized, wirebus::Communicator& comm, BypassMap bypass, std::string bypass_path,
               basekit::Logger& log);
  ~Communicator();
  Communicator(const Communicator&) = delete;
  Communicator& operator=(const Communicator&) = delete;

  // Stops the coherence check, returns once the newest state is in the scheme file, and closes the
  // board bus. Later calls do nothing.
  void Close();

  // Schedules a rewrite of the scheme file; never fails.
  basekit::Result<void> updateDspFile();
  // Stores a copy of the block at its address (section and channel must exist) and schedules a rewrite.
  basekit::Result<void> SetBlockInStructure(const BlockInfo& info, const BlockStructure& block);

  // Writes and reads of one parameter or filter type.
  basekit::Result<void> SetParameter(const BlockInfo& info, std::string_view parameter, float value);
  basekit::Result<void> setBlockParameter(const BlockInfo& info, std::string_view parameter, float value);
  // SetParameter without the test against the stored value: the value is sent even when the
  // structure already holds it, for a DSP whose state the structure does not describe (one just
  // loaded from a parameter file).
  basekit::Result<void> SetParameterAlways(const BlockInfo& info, std::string_view parameter, float value);
  float normalizeValue(const BlockInfo& info, std::string_view parameter, float value);
  basekit::Result<float> GetParameter(const BlockInfo& info, std::string_view parameter) const {
    return readParamFromInMemory(info, parameter);
  }
  basekit::Result<void> setParamInMemory(const BlockInfo& info, std::string_view parameter, float value);
  basekit::Result<std::string> GetFilterType(const BlockInfo& info) const;
  basekit::Result<void> SetFilterType(const BlockInfo& info, std::string_view name);
  basekit::Result<void> forceSetFilterType(const BlockInfo& info, std::string_view name);
  basekit::Result<void> setFilterTypeInMemory(const BlockInfo& info, std::string_view name);
  basekit::Result<wirebus::Bytes> prepareSetPayload(const BlockInfo& info, std::uint8_t parameter, float value) const;
  basekit::Result<wirebus::Bytes> prepareSingleParameterPayload(const BlockInfo& info, std::uint8_t byte) const;

  // Held by every operation that changes what the DSP holds; never taken while holding `lock_`.
  std::unique_lock<std::mutex> LockWrites() { return std::unique_lock(write_lock_); }

  // Meter tables, DSP programming, FIR slots, channel modes.
  basekit::Result<void> EnableSendAutoreadData(std::string_view channel, std::string_view table);
  basekit::Result<void> DisableSendAutoreadData(std::string_view channel, std::string_view table);
  basekit::Result<void> AddAutosendEntry(std::string_view table, std::string_view channel, float min_db, float max_db);
  basekit::Result<void> RemoveAutosendEntry(std::string_view channel, std::string_view table);
  basekit::Result<void> RemoveAllAutosendEntry(std::string_view table);
  basekit::Result<AutosendEntry> ReadAutosendEntry(std::string_view channel, std::string_view table);
  basekit::Result<void> SetAutosendInterval(int milliseconds);
  basekit::Result<void> StartAllAutosend();
  basekit::Result<void> StopAllAutosend();
  wirebus::Subscription<wirebus::AutosendSingleFrame> ReadAutosendData() { return comm_.GetAutoreadData(); }
  basekit::Result<void> Reinit();
  basekit::Result<void> StartDspProg();
  basekit::Result<void> StartDspParamProg();
  basekit::Result<void> SendDspProgBlock(std::span<const std::uint8_t> bytes);
  basekit::Result<void> SendDspEndProg(std::span<const std::uint8_t> bytes);
  basekit::Result<void> SendDspParamBlock(std::span<const std::uint8_t> bytes);
  basekit::Result<void> SendDspEndParamProg(std::span<const std::uint8_t> bytes);
  basekit::Result<void> FirSelectArea(std::uint32_t slot);
  basekit::Result<void> FirProgData(std::span<const std::uint8_t> bytes);
  basekit::Result<wirebus::Bytes> GetFramData(std::uint32_t block);
  basekit::Result<std::uint8_t> GetChannelState(std::string_view channel);
  basekit::Result<wirebus::Bytes> SetChannelState(std::string_view channel, std::uint32_t state);
  basekit::Result<wirebus::Bytes> getAutoreadBlockNumber(std::string_view table, std::string_view channel) const;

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
    FilterState block;
    std::optional<basekit::Error> error;
  };
  FilterRead readFilterBlockFromDsp(const BlockInfo& info);

  // Factory presets: the FACTORY section of one channel, then "GAIN" of its VOLUME-2.
  basekit::Result<void> ApplyFactoryPresetStruct(const FactoryPresetStruct& preset, float volume,
                                                 std::string_view channel);
  // The record read so far comes with the error that ended the reading.
  struct PresetRead {
    FactoryPresetStruct preset;
    std::optional<basekit::Error> error;
  };
  PresetRead ReadFactoryPresetChannel(std::string_view channel) const;
  // INVERTER, with 255 taken as 0.
  basekit::Result<void> setPolarity(const BlockInfo& info, float value);
  // The value brought into range, then written unless the structure already holds it.
  basekit::Result<void> setBlock(const BlockInfo& info, std::string_view parameter, float value);
  // The filter type, then FREQ, BOOST, Q and POLARITY.
  basekit::Result<void> setFilterBlock(const BlockInfo& info, std::string_view type, float freq, float boost, float q,
                                       float polarity);

  // Bypass: the block's processing neutralised, its state kept in the bypass map and its file.
  // Each operation holds the write lock throughout, so that concurrent callers never change the map
  // at once and the map, its file and the flags stay in agreement.
  basekit::Result<BlockStructure> BypassBlock(const BlockInfo& info);
  basekit::Result<void> RestoreBypassedBlock(const BlockInfo& info);
  basekit::Result<void> ToggleBypass(const BlockInfo& info);

  // Whole sections and channels.
  basekit::Result<void> ApplySectionOnDsp(std::string_view section, const SectionChannels& channels);
  basekit::Result<void> ApplySectionOnDspNoErrorCheck(std::string_view section, const SectionChannels& channels);
  basekit::Result<ChannelStructure> ReadSectionChannel(std::string_view section, std::string_view channel) const;
  basekit::Result<ChannelStructure> ReadSectionChannelFromRealDsp(std::string_view section, std::string_view channel);
  basekit::Result<void> CopySectionChannel(const BlockInfo& source, std::string_view destination,
                                           const std::vector<std::string>& parts);
  basekit::Result<int> CountSectionChannels(std::string_view section) const;
  basekit::Result<BlockStructure> ResetBlock(const BlockInfo& info);
  // One command sets one equaliser setting on up to 255 filter blocks of one filter type.
  basekit::Result<void> SetEqMultiChannel(const std::vector<BlockInfo>& blocks, float freq, float boost, float q,
                                          float polarity);

  // The bypass map; each access holds the map's own lock.
  basekit::Result<BlockStructure> GetBypassedLowerBlock(const BlockInfo& info) const;
  BypassMap GetBypassedMap() const;
  bool GetBypassedBlockStatusFromBypassedMap(const BlockInfo& info) const;
  basekit::Result<BlockStructure> getBypassedBlock(const BlockInfo& info) const { return GetBypassedLowerBlock(info); }
  // Each change rewrites the file whole.
  basekit::Result<void> addBlockToBypassedMap(const BlockInfo& info, BlockStructure block);
  basekit::Result<void> deleteBlockFromBypassedMap(const BlockInfo& info);
  basekit::Result<void> setBypassProperty(const BlockInfo& info, bool bypass);
  basekit::Result<void> writeBypassMapOnFile() const;

  wirebus::Communicator& comm() { return comm_; }

 private:
  friend basekit::Result<std::unique_ptr<Communicator>> NewDspHandler(const std::string&, wirebus::Communicator&,
                                                                      const std::string&, bool, bool,
                                                                      basekit::Logger&, basekit::Clock&);

  const BlockStructure* FindLocked(const BlockInfo& upper) const;
  BlockStructure* FindLocked(const BlockInfo& upper);
  enum class WhenEqual { kSkip, kSend };
  basekit::Result<void> SetBlockParameterLocked(const BlockInfo& upper, std::string_view parameter, float value,
                                                WhenEqual when_equal = WhenEqual::kSkip);
  basekit::Result<void> ForceSetFilterTypeLocked(const BlockInfo& info, std::string_view name);
  basekit::Result<void> SetParameterLocked(const BlockInfo& info, std::string_view parameter, float value,
                                           WhenEqual when_equal = WhenEqual::kSkip);
  basekit::Result<BlockStructure> BypassLocked(const BlockInfo& info);
  basekit::Result<void> RestoreLocked(const BlockInfo& info);
  // Writes the neutral values of the first kind the name holds; true when the state is to be kept.
  basekit::Result<bool> checkBypassByBlockType(const BlockInfo& info, std::string_view kind);
  basekit::Result<void> resetSignalDetect(const BlockInfo& info);
  basekit::Result<void> ResetLocked(const BlockInfo& upper, std::string_view kind);
  basekit::Result<void> WriteFilter(const BlockInfo& info, std::string_view type, const FilterBlock& values);
  basekit::Result<void> WritePresetBlocks(const FactoryPresetStruct& preset, const std::string& channel);
  basekit::Result<void> WriteSectionBlock(const BlockInfo& upper, const BlockStructure& given);
  basekit::Result<void> WriteMuteAsCrosspoint(const BlockInfo& upper, const BlockStructure& given);
  void readAllBlocksFromDsp(std::stop_token stop);
  bool WaitForFirmware(std::stop_token stop);
  bool CheckBlock(const BlockInfo& info, const BlockStructure& snapshot);
  void StopTasks();
  basekit::Result<void> SendAutoreadEnable(std::string_view channel, std::string_view table, std::uint8_t on);
  basekit::Result<BlockStructure> CompleteBlock(const BlockInfo& info) const;

  std::mutex write_lock_;
  mutable std::mutex lock_;
  Structure valorized_;
  wirebus::Communicator& comm_;
  mutable std::mutex bypass_lock_;  // guards bypass_ and its file; taken alone, or inside the write lock
  BypassMap bypass_;
  const std::string bypass_path_;
  basekit::Logger& log_;
  basekit::Clock* clock_ = nullptr;
  bool closed_ = false;
  // Last, so that they stop before the members they use go.
  std::unique_ptr<SchemeFileWriter> file_writer_;  // none: the scheme file is not rewritten
  std::jthread coherence_;
};

// Table numbers and channel indexes of the meter commands.
basekit::Result<std::uint8_t> getTableNumberFromName(std::string_view name);
// The number in "CHL002" less one; a number of 0 or above 256 is refused.
basekit::Result<std::uint8_t> getChannelNumberFromNameBase0(std::string_view name);
BlockInfo toUpperInfo(std::string_view section, std::string_view channel, std::string_view block);

// FIR slot data: the 48-byte header, then the taps.
std::string PrepareFirName(std::string_view name);
wirebus::Bytes PrepareFirArray(std::uint32_t a, std::uint16_t b, std::uint32_t c, std::string_view name, std::uint32_t d,
                               std::uint16_t e, std::span<const std::uint8_t> taps);
// Each tap times 2^24, rounded half away from zero, 32 bits most significant first. A tap that is
// not a number or does not fit (|tap| of 128 or more) is refused.
basekit::Result<wirebus::Bytes> PrepareTapsArray(std::span<const float> taps);

// A factory-preset record of one block of a scheme; parameters the block lacks read as 0, a
// missing block gives "cannot find block %+v".
basekit::Result<FilterBlock> returnFilterPresetFromInMemory(const BlockInfo& info, const Structure& scheme);
basekit::Result<RMSCompressorBlock> returnRmsPresetFromInMemory(const BlockInfo& info, const Structure& scheme);
basekit::Result<PeakCompressorBlock> returnPeakPresetFromInMemory(const BlockInfo& info, const Structure& scheme);
// A parameter's value in a scheme: "cannot find block %+v", "cannot find parameter %s in block %+v".
basekit::Result<float> readParamFromInMemory(const BlockInfo& info, std::string_view parameter, const Structure& scheme);

// The float in the first four bytes, least significant first.
basekit::Result<float> returnConvertedMicroResponse(std::span<const std::uint8_t> bytes);
// False for the parameters that are never written.
bool isAllowedParam(std::string_view parameter);

}  // namespace dsp
