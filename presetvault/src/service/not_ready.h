/*
 * Answers the service interface without doing any work: operations that return a Result go through
 * the one helper No(), so they carry the same error, and no state is kept.
 */
#pragma once
// Operations that are not built yet: each fails with "not implemented". The program serves these
// until the preset flows replace them.

#include "service/operations.h"

namespace presetvault::service {

class NotReadyOperations final : public Operations {
 public:
  basekit::Result<std::vector<HeaderEntry>> GetDevicePresetHeaderList() override { return No(); }
  // The parameters are left unnamed here and below because nothing reads them.
  basekit::Result<std::string> GetDevicePreset(int) override { return No(); }
  basekit::Result<AvailableSections> GetDevicePresetSections(int) override { return No(); }
  basekit::Result<std::string> CreateDevicePreset(const std::string&, const std::string&) override { return No(); }
  basekit::Result<std::string> CreateDevicePresetAndSave(const std::string&, int, const std::string&) override {
    return No();
  }
  basekit::Result<int> GetEmptyGUID() override { return No(); }
  basekit::Result<void> SaveDevicePreset(const std::string&, int) override { return No(); }
  basekit::Result<void> DeleteDevicePreset(int) override { return No(); }
  basekit::Result<void> ApplyDevicePreset(int, const std::vector<std::string>&, const std::vector<int>&) override { return No(); }
  basekit::Result<void> ApplyAllDevicePreset(int) override { return No(); }
  basekit::Result<void> ApplyAllThisDevicePreset(const std::string&) override { return No(); }
  basekit::Result<void> ApplyAllThisDevicePresetSections(const std::string&, const std::vector<std::string>&,
                                                         const std::vector<int>&) override {
    return No();
  }
  // The interface gives this operation no Result, so it cannot fail; it answers with an empty
  // name, and its rpc ends with status OK where the others end with UNKNOWN.
  std::string GetLastAppliedPresetName() override { return {}; }
  basekit::Result<void> Backup() override { return No(); }
  basekit::Result<void> Restore() override { return No(); }
  basekit::Result<void> FactoryReset() override { return No(); }
  basekit::Result<void> Swap(int, int) override { return No(); }
  basekit::Result<void> Rename(int, const std::string&) override { return No(); }

 private:
  // Returns the bare error, not a Result, because std::unexpected converts to a Result of any
  // value type; one helper thus serves int, text, list and void operations alike.
  static std::unexpected<basekit::Error> No() { return basekit::Fail("not implemented"); }
};

}  // namespace presetvault::service
