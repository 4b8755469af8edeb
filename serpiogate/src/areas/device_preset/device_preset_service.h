#pragma once
// The gateway's side of the device preset service: one contract call per operation (the second-form
// single preset makes two), with no deadline, so that an apply or a snapshot waits for the preset
// service however long it takes. Replies come back as the contract's records; the area keeps no
// preset data of its own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "areas/device_preset/records.h"
#include "basekit/error.h"
#include "device-preset-service.pb.h"

namespace serpiogate::device_preset {

namespace contract = ::devicepresetserviceproto;

class DevicePresetService {
 public:
  DevicePresetService();
  ~DevicePresetService();
  DevicePresetService(const DevicePresetService&) = delete;
  DevicePresetService& operator=(const DevicePresetService&) = delete;

  // Connects to the address of "DEVICEPRESET"; fails only when the address table has none.
  basekit::Result<void> Init();

  basekit::Result<contract::DevicePresetHeaderList> GetDevicePresetHeaderList();
  basekit::Result<contract::StringResponse> GetLastAppliedDevicePreset();
  basekit::Result<contract::JSON> GetDevicePreset(std::int32_t guid);
  basekit::Result<contract::AvailableSections> GetDevicePresetSections(std::int32_t guid);
  basekit::Result<contract::JSON> CreateDevicePreset(const std::string& name, std::int32_t guid, const std::string& type);
  basekit::Result<contract::JSON> CreateDevicePresetAndSave(const std::string& name, std::int32_t guid,
                                                            const std::string& type);
  basekit::Result<contract::Boolean> SaveDevicePreset(std::int32_t guid, const std::string& document);
  basekit::Result<contract::Integer> GetEmptyGuid();
  // The system sections go out as the numbers given, also numbers outside the enumeration.
  basekit::Result<contract::Boolean> ApplyDevicePreset(std::int32_t guid, const std::vector<std::string>& audio,
                                                       const std::vector<std::int32_t>& system);
  basekit::Result<contract::Boolean> ApplyAllDevicePreset(std::int32_t guid);
  basekit::Result<contract::Boolean> ApplyAllThisDevicePreset(const std::string& document);
  basekit::Result<contract::Boolean> DeleteDevicePreset(std::int32_t guid);
  basekit::Result<contract::Boolean> Rename(std::int32_t guid, const std::string& name);

  // Every stored preset's header, in the preset service's order; a header text that does not read
  // as a preset header leaves its preset out.
  basekit::Result<DevicePresetHeaderListResponse> GetPresets_v2();
  // The document and the sections it holds; either call failing fails the whole.
  basekit::Result<DevicePresetResponse> GetDevicePreset_v2(std::int32_t guid);

 private:
  struct Client;
  std::unique_ptr<Client> client_;
};

}  // namespace serpiogate::device_preset
