#pragma once
// What the gRPC layer (service.h) calls: the operations behind the rpcs of DevicePresetService, in
// plain values. The layer only translates requests and replies and turns a failed operation into
// status UNKNOWN with the error's text; the preset flows implement this interface.

#include <string>
#include <vector>

#include "basekit/error.h"

namespace presetvault::service {

// One entry of the header list: the GUID and the header as text (four-space indentation).
struct HeaderEntry {
  int guid = 0;
  std::string header_json;
};

// The section names a preset offers (GetDevicePresetSections).
struct AvailableSections {
  std::vector<std::string> audio;
  std::vector<std::string> system;
};

// System sections travel as the numbers of the contract's SystemSections.SystemSectionEnum
// (1 OUTPUTCONFIGURATION ... 8 LABELS), a number the contract does not know unchanged.
class Operations {
 public:
  virtual ~Operations() = default;

  virtual basekit::Result<std::vector<HeaderEntry>> GetDevicePresetHeaderList() = 0;
  virtual basekit::Result<std::string> GetDevicePreset(int guid) = 0;
  virtual basekit::Result<AvailableSections> GetDevicePresetSections(int guid) = 0;
  virtual basekit::Result<std::string> CreateDevicePreset(const std::string& name, const std::string& type) = 0;
  virtual basekit::Result<std::string> CreateDevicePresetAndSave(const std::string& name, int guid,
                                                                 const std::string& type) = 0;
  virtual basekit::Result<int> GetEmptyGUID() = 0;
  virtual basekit::Result<void> SaveDevicePreset(const std::string& content, int guid) = 0;
  virtual basekit::Result<void> DeleteDevicePreset(int guid) = 0;
  virtual basekit::Result<void> ApplyDevicePreset(int guid, const std::vector<std::string>& audio,
                                                  const std::vector<int>& system) = 0;
  virtual basekit::Result<void> ApplyAllDevicePreset(int guid) = 0;
  virtual basekit::Result<void> ApplyAllThisDevicePreset(const std::string& content) = 0;
  virtual basekit::Result<void> ApplyAllThisDevicePresetSections(const std::string& content,
                                                                 const std::vector<std::string>& audio,
                                                                 const std::vector<int>& system) = 0;
  virtual std::string GetLastAppliedPresetName() = 0;
  virtual basekit::Result<void> Backup() = 0;
  virtual basekit::Result<void> Restore() = 0;
  virtual basekit::Result<void> FactoryReset() = 0;
  virtual basekit::Result<void> Swap(int guid1, int guid2) = 0;
  virtual basekit::Result<void> Rename(int guid, const std::string& name) = 0;
};

}  // namespace presetvault::service
