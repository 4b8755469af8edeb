#include "src/machine.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "basekit/files.h"
#include "jsontext/reader.h"

namespace fwprime {

basekit::Result<void> Decode(const nlohmann::json& object, AmpliModel& model) {
  jsontext::ObjectReader in(object);
  in.Read("Name", model.Name).Read("Value", model.Value);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, ModelCode& model) {
  jsontext::ObjectReader in(object);
  in.Read("Model", model.Model).Read("Value", model.Value).Read("Board", model.Board);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, ModelMetadataStruct& metadata) {
  jsontext::ObjectReader in(object);
  in.Read("AmpliModels", metadata.AmpliModels).Read("ModelCodes", metadata.ModelCodes);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, Comment& comment) {
  jsontext::ObjectReader in(object);
  in.Read("_comment", comment._comment);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, InChannel& channel) {
  jsontext::ObjectReader in(object);
  in.Read("PresenceTh", channel.PresenceTh).Read("LimitTh", channel.LimitTh);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, OutChannel& channel) {
  jsontext::ObjectReader in(object);
  in.Read("Attenuation", channel.Attenuation).Read("Mode", channel.Mode).Read("PresenceTh", channel.PresenceTh);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, ConfigMetadataStruct& config) {
  jsontext::ObjectReader in(object);
  in.Read("Comments", config.Comments)
      .Read("Model", config.Model)
      .Read("Module1", config.Module1)
      .Read("Module2", config.Module2)
      .Read("MicroFW", config.MicroFW)
      .Read("DspBoot", config.DspBoot)
      .Read("DspParams", config.DspParams)
      .Read("JsonSchema", config.JsonSchema)
      .Read("TempThreshold", config.TempThreshold)
      .Read("AutosendTimer", config.AutosendTimer)
      .Read("HasAes", config.HasAes)
      .Read("ChannelsIn", config.ChannelsIn)
      .Read("Channelsout", config.Channelsout);
  return in.Finish();
}

namespace {

template <class Record>
basekit::Result<Record> LoadJson(const std::string& path, basekit::Logger& log) {
  auto text = basekit::ReadFile(path);
  if (!text) {
    log.Error("Errore: impossibile aprire il file json, %v", text.error());
    return std::unexpected(text.error());
  }
  Record record;
  if (auto decoded = jsontext::Unmarshal(*text, record); !decoded) {
    log.Error("Errore: json malformato, %v", decoded.error());
    return std::unexpected(decoded.error());
  }
  return record;
}

template <class Entry, class Key>
const Entry* FindFirst(const std::vector<Entry>& entries, std::string_view name, Key key) {
  auto found = std::ranges::find_if(entries, [&](const Entry& entry) { return entry.*key == name; });
  return found == entries.end() ? nullptr : &*found;
}

}  // namespace

basekit::Result<ModelMetadataStruct> LoadModelJson(const std::string& path, basekit::Logger& log) {
  return LoadJson<ModelMetadataStruct>(path, log);
}

basekit::Result<ConfigMetadataStruct> LoadMachineConfigJson(const std::string& path, basekit::Logger& log) {
  return LoadJson<ConfigMetadataStruct>(path, log);
}

std::int64_t GetModelValue(const ModelMetadataStruct& metadata, std::string_view model) {
  const ModelCode* entry = FindFirst(metadata.ModelCodes, model, &ModelCode::Model);
  return entry ? entry->Value : -1;
}

std::int64_t GetAmpliValue(const ModelMetadataStruct& metadata, std::string_view module) {
  const AmpliModel* entry = FindFirst(metadata.AmpliModels, module, &AmpliModel::Name);
  return entry ? entry->Value : -1;
}

std::string GetModelBoard(const ModelMetadataStruct& metadata, std::string_view model) {
  const ModelCode* entry = FindFirst(metadata.ModelCodes, model, &ModelCode::Model);
  return entry ? entry->Board : std::string();
}

}  // namespace fwprime
