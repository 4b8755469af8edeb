#pragma once
// The factory-preset operations on the hardware daemon's DSP functions, on a connection of the
// area's own. The DSP area relays the daemon's autosend stream; this service opens no stream, so no
// reader holds a stream that nobody reads.
//
// Each operation is one call without deadline (the second-form list makes several); getters give
// the daemon's reply as it comes, setters only whether the call succeeded.

#include <cstdint>
#include <memory>
#include <string>

#include "areas/factory_presets/records.h"
#include "basekit/error.h"
#include "service.pb.h"

namespace serpiogate::factory_presets {

namespace hal = ::serverProtoFiles;

class FactoryPresetService {
 public:
  FactoryPresetService();
  ~FactoryPresetService();
  FactoryPresetService(const FactoryPresetService&) = delete;
  FactoryPresetService& operator=(const FactoryPresetService&) = delete;

  // Connects to the address of "DSP"; fails only when the address table has none.
  basekit::Result<void> Init();

  // GUIDs go to the daemon as the decimal text of the number.
  basekit::Result<void> DeleteFactoryPreset(std::int64_t guid);
  basekit::Result<hal::FactoryPresetFamilies> GetFactoryPresetFamilies();
  basekit::Result<hal::FactoryPresetList> GetFactoryPresetList();
  basekit::Result<void> LoadFactoryPresetFile(const std::string& channel, const std::string& path);
  basekit::Result<void> LoadFactoryPresetJson(const std::string& first, const std::string& second);
  basekit::Result<void> SaveFactoryPreset(const std::string& channel, const std::string& path);
  basekit::Result<hal::GenericResponse> CalculateImpedance(std::int64_t guid);
  basekit::Result<hal::GenericResponse> CalculateMaxQuantity(std::int64_t guid);
  basekit::Result<hal::GenericResponse> ExportFactoryPresetFromChannel(const std::string& channel);
  basekit::Result<hal::PresetMetadataList> ListMetadata();
  basekit::Result<void> WritePreset(std::int64_t guid, const std::string& content);

  // The metadata of every preset with its maximum quantity, and the family tree: one metadata call,
  // one quantity call per preset, one family call, in sequence. A quantity that fails or is not a
  // number is 0; a failed metadata or family call fails the whole.
  basekit::Result<FactoryPresetsResponse> GetFactoryPresets_v2();

 private:
  struct Client;
  std::unique_ptr<Client> client_;
};

// A daemon's Result as the 32-bit integer the second form answers; the parser's text on failure.
basekit::Result<std::int32_t> ResultNumber(const hal::GenericResponse& reply);

}  // namespace serpiogate::factory_presets
