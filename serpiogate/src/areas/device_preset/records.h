#pragma once
// The device-preset area's JSON records: the request bodies, the second form's replies (every key
// always written, in this order), and the first form's contract replies (each key left out when it
// holds its empty value). Preset documents travel as JSON text inside a string, never parsed here.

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

namespace serpiogate::device_preset {

// ---- Request bodies: absent keys keep their zero values ----

struct PresetCreationLegacyDto {
  std::string Name;
  std::int32_t GUID = 0;
};

struct PresetSaveLegacyDto {
  std::string Content;  // a preset document as JSON text
  std::int32_t GUID = 0;
};

struct AudioSectionsDto {
  std::vector<std::string> Sections;  // DSP section names, passed on unchanged
};

struct SystemSectionsDto {
  std::vector<std::int32_t> Sections;  // numbers of the contract's SystemSectionEnum, unchecked
};

struct PresetRecallDto {
  std::int32_t GUID = 0;
  AudioSectionsDto Audio;
  SystemSectionsDto System;
};

struct PresetContentLegacyDto {
  std::string Content;
};

struct PresetContentDto {
  std::string Json;  // a preset document as JSON text
};

struct PresetCreationDto {
  std::string Name;
  std::optional<std::string> Type;  // null or absent: the empty type
};

// ---- Second-form replies ----

struct DevicePresetHeaderDataResponse {
  std::string Name;
  std::int32_t Version = 0;
  std::int32_t Model = 0;
  std::string Scheme;
  std::int32_t BlockDataSize = 0;
  std::string Creator;
  std::string Type;
};

struct DevicePresetHeaderResponse {
  std::int32_t GUID = 0;
  DevicePresetHeaderDataResponse Data;
};

struct DevicePresetHeaderListResponse {
  std::vector<DevicePresetHeaderResponse> Headers;  // [] when empty
};

struct DevicePresetResponse {
  std::string Json;
  std::vector<std::string> AudioSections;   // null when empty
  std::vector<std::string> SystemSections;  // null when empty
};

// ---- First-form replies built by the handlers: the one key "Content" ----

struct ContentText {
  std::string Content;
};
struct ContentNumber {
  std::int32_t Content = 0;
};

basekit::Result<void> Decode(const nlohmann::json& object, PresetCreationLegacyDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, PresetSaveLegacyDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, AudioSectionsDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, SystemSectionsDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, PresetRecallDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, PresetContentLegacyDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, PresetContentDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, PresetCreationDto& record);

void Encode(jsontext::Writer& out, const DevicePresetHeaderDataResponse& record);
void Encode(jsontext::Writer& out, const DevicePresetHeaderResponse& record);
void Encode(jsontext::Writer& out, const DevicePresetHeaderListResponse& record);
void Encode(jsontext::Writer& out, const DevicePresetResponse& record);
void Encode(jsontext::Writer& out, const ContentText& record);
void Encode(jsontext::Writer& out, const ContentNumber& record);

// The records' schemas in the API description, with those of the contract's replies.
void DefineDevicePresetRecords(Router& router);

}  // namespace serpiogate::device_preset
