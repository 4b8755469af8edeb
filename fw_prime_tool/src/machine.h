#pragma once
// What machine the tool initialises: the model list (machine models with the code the
// microcontroller stores and their board, amplifier modules with their codes) and one machine
// configuration per model (firmware types, channel layout, thresholds, attenuations).

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/error.h"
#include "basekit/logger.h"

namespace fwprime {

struct AmpliModel {
  std::string Name = {};
  std::int64_t Value = 0;  // the module code, sent to the microcontroller as one byte
};

struct ModelCode {
  std::string Model = {};
  std::int64_t Value = 0;  // the model byte stored in and read back from the microcontroller
  std::string Board = {};
};

struct ModelMetadataStruct {
  std::vector<AmpliModel> AmpliModels = {};
  std::vector<ModelCode> ModelCodes = {};
};

struct Comment {
  std::string _comment = {};
};

struct InChannel {
  float PresenceTh = 0;
  float LimitTh = 0;
};

struct OutChannel {
  std::uint8_t Attenuation = 0;
  std::string Mode = {};
  float PresenceTh = 0;
};

struct ConfigMetadataStruct {
  std::vector<Comment> Comments = {};
  std::string Model = {};
  std::string Module1 = {};
  std::string Module2 = {};
  std::string MicroFW = {};
  std::string DspBoot = {};
  std::string DspParams = {};
  std::string JsonSchema = {};
  std::uint8_t TempThreshold = 0;
  std::uint16_t AutosendTimer = 0;
  bool HasAes = false;
  std::vector<InChannel> ChannelsIn = {};
  std::vector<OutChannel> Channelsout = {};
};

basekit::Result<void> Decode(const nlohmann::json& object, AmpliModel& model);
basekit::Result<void> Decode(const nlohmann::json& object, ModelCode& model);
basekit::Result<void> Decode(const nlohmann::json& object, ModelMetadataStruct& metadata);
basekit::Result<void> Decode(const nlohmann::json& object, Comment& comment);
basekit::Result<void> Decode(const nlohmann::json& object, InChannel& channel);
basekit::Result<void> Decode(const nlohmann::json& object, OutChannel& channel);
basekit::Result<void> Decode(const nlohmann::json& object, ConfigMetadataStruct& config);

// The files are read whole; a file that cannot be read or does not decode is logged at error
// ("Errore: impossibile aprire il file json, ...", "Errore: json malformato, ...") and its error
// returned. Every caller stops the initialisation on it.
basekit::Result<ModelMetadataStruct> LoadModelJson(const std::string& path, basekit::Logger& log);
basekit::Result<ConfigMetadataStruct> LoadMachineConfigJson(const std::string& path, basekit::Logger& log);

// Lookups by exact name, first entry first: -1 (or an empty board) when the name is not listed.
std::int64_t GetModelValue(const ModelMetadataStruct& metadata, std::string_view model);
std::int64_t GetAmpliValue(const ModelMetadataStruct& metadata, std::string_view module);
std::string GetModelBoard(const ModelMetadataStruct& metadata, std::string_view model);

}  // namespace fwprime
