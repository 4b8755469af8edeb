/*
 * Turns keyactor's records into JSON and back, and into named fields for formatting. Decode fills
 * a record from a parsed object and hands back one Result; Encode drives a streaming writer, from
 * the settings down through each block to its parameters. The two directions share their key
 * spellings, so a key changed on one side must change on the other. Nothing here keeps state.
 */
#include "src/records.h"

#include <nlohmann/json.hpp>

#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace keyactor {

// A default-constructed KeyactorConfig differs in one field: its offset is 0, not 2. Fresh
// settings with a working step have to come from here.
KeyactorConfig DefaultConfig() { return {.volume_offset = 2.0f, .volume_type = 0, .aligned_volumes = false, .dsp_volume_blocks = {}}; }

basekit::Result<void> Decode(const nlohmann::json& object, ParameterValue& value) {
  // The chained reads give no Result of their own; the outcome of all three comes from Finish, so
  // it has to be returned.
  jsontext::ObjectReader in(object);
  in.Read("value", value.value).Read("min", value.min).Read("max", value.max);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, SchemeBlock& block) {
  return jsontext::Read(object, "parameters", block.parameters);
}

basekit::Result<void> Decode(const nlohmann::json& object, Scheme& scheme) {
  // The keys below "structure" nest as section, channel and block name, and each block ends in a
  // SchemeBlock.
  return jsontext::Read(object, "structure", scheme.structure);
}

basekit::Result<void> Decode(const nlohmann::json& object, ConfigBlock& block) {
  // "IsGrouped" is written by Encode but not read here, so its value in a file changes nothing in
  // the record.
  jsontext::ObjectReader in(object);
  in.Read("section", block.section).Read("channel", block.channel).Read("block", block.block);
  in.Read("parameters", block.parameters);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, KeyactorConfig& config) {
  jsontext::ObjectReader in(object);
  in.Read("volumeOffset", config.volume_offset).Read("volumeType", config.volume_type);
  in.Read("alignedVolumes", config.aligned_volumes).Read("dspVolumeBlocks", config.dsp_volume_blocks);
  return in.Finish();
}

// Not declared in records.h, so it must stay above the block's Encode, which calls it.
void Encode(jsontext::Writer& out, const ParameterValue& value) {
  out.BeginObject();
  out.Field("value", value.value);
  out.Field("min", value.min);
  out.Field("max", value.max);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const ConfigBlock& block) {
  out.BeginObject();
  // A constant, since ConfigBlock has no such member. The tests compare the whole text, so the
  // order of the fields counts too.
  out.Field("IsGrouped", false);
  out.Field("section", block.section);
  out.Field("channel", block.channel);
  out.Field("block", block.block);
  out.Key("parameters");
  out.BeginObject();
  // Writes whatever the map holds, in name order; keeping it down to "BEFOREMUTE" is up to the
  // code that fills the record.
  for (const auto& [name, value] : block.parameters) {
    out.Key(name);
    Encode(out, value);
  }
  out.EndObject();
  out.EndObject();
}

void Encode(jsontext::Writer& out, const KeyactorConfig& config) {
  out.BeginObject();
  out.Field("volumeOffset", config.volume_offset);
  out.Field("volumeType", config.volume_type);
  out.Field("alignedVolumes", config.aligned_volumes);
  out.Key("dspVolumeBlocks");
  out.BeginArray();
  for (const ConfigBlock& block : config.dsp_volume_blocks) Encode(out, block);
  out.EndArray();
  out.EndObject();
}

basekit::Fields FormatFields(const ParameterValue& value) {
  return {{"Value", value.value}, {"Min", value.min}, {"Max", value.max}};
}

basekit::Fields FormatFields(const VolumeBlock& block) {
  return {{"IsGrouped", block.grouped},
          {"Section", block.section},
          {"Channel", block.channel},
          {"Block", block.block},
          {"Parameters", block.parameters}};
}

basekit::Fields FormatFields(const ConfigBlock& block) {
  // The same five names as for a VolumeBlock, with the flag fixed to false.
  return {{"IsGrouped", false},
          {"Section", block.section},
          {"Channel", block.channel},
          {"Block", block.block},
          {"Parameters", block.parameters}};
}

basekit::Fields FormatFields(const KeyactorConfig& config) {
  return {{"VolumeOffset", config.volume_offset},
          {"VolumeType", config.volume_type},
          {"AlignedVolumes", config.aligned_volumes},
          {"DspVolumeBlocks", config.dsp_volume_blocks}};
}

}  // namespace keyactor
