#pragma once
// The settings store's file form, shared by the store and the section writer.

#include <map>
#include <string>

#include "basekit/error.h"
#include "confsections/device_presets.h"

namespace confsections::detail {

basekit::Result<std::string> SettingsText(const DevicePresetServiceStruct& values,
                                          const std::map<std::string, std::string>& others);

}  // namespace confsections::detail
