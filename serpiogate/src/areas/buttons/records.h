#pragma once
// The front-button area's JSON records: the replies (every key always written, lists [] when empty)
// and the request bodies.

#include "frame/web.h"
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "basekit/error.h"

namespace jsontext {
class Writer;
}

namespace serpiogate {
}  // namespace serpiogate

namespace serpiogate::buttons {

// One button, known by its position in ButtonsConfigurationResponse.Buttons (from 0).
struct ButtonConfigurationResponse {
  std::int32_t ActionShort = 0;
  std::int32_t ActionMid = 0;
  std::int32_t ActionLong = 0;
  std::int32_t PresetGuid = 0;
  std::vector<std::string> AudioSections;
  std::vector<std::int32_t> SystemSections;
  std::int32_t LowerPressTime = 0;
  std::int32_t UpperPressTime = 0;
};

struct GpioActionConfigurationResponse {
  std::int32_t TriggerValue = 0;
  std::string OscAddress;
  std::vector<std::string> OscParams;
};

// One GPIO input, known by its position in ButtonsConfigurationResponse.Gpios (from 0).
struct GpioConfigurationResponse {
  std::vector<GpioActionConfigurationResponse> Actions;
};

struct ButtonsConfigurationResponse {
  std::vector<ButtonConfigurationResponse> Buttons;
  std::vector<GpioConfigurationResponse> Gpios;
};

struct ButtonActionResponse {
  std::int32_t Id = 0;
  std::string Name;
  std::string Description;
};

// A change of one button: a key that is absent or null keeps the stored value, a present one (also
// 0 or []) sets it.
struct ButtonConfigurationDto {
  std::int32_t ButtonId = 0;
  std::optional<std::int32_t> ActionShort;
  std::optional<std::int32_t> ActionMid;
  std::optional<std::int32_t> ActionLong;
  std::optional<std::int32_t> PresetGuid;
  std::optional<std::vector<std::string>> AudioSections;
  std::optional<std::vector<std::int32_t>> SystemSections;
  std::optional<std::int32_t> LowerPressTime;
  std::optional<std::int32_t> UpperPressTime;
};

struct GpioConfigurationDto {
  std::int32_t TriggerValue = 0;
  std::string OscAddress;
  std::vector<std::string> OscParams;
};

struct SetGpioConfigurationDto {
  std::int32_t Id = 0;
  GpioConfigurationDto Configuration;
};

void Encode(jsontext::Writer& out, const ButtonConfigurationResponse& record);
void Encode(jsontext::Writer& out, const GpioActionConfigurationResponse& record);
void Encode(jsontext::Writer& out, const GpioConfigurationResponse& record);
void Encode(jsontext::Writer& out, const ButtonsConfigurationResponse& record);
void Encode(jsontext::Writer& out, const ButtonActionResponse& record);
basekit::Result<void> Decode(const nlohmann::json& object, ButtonConfigurationDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, GpioConfigurationDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, SetGpioConfigurationDto& record);

// The records' schemas in the API description.
void DefineButtonRecords(Router& router);

}  // namespace serpiogate::buttons
