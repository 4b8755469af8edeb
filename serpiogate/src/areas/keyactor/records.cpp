/*
 * Maps the remote-control records to and from JSON and registers their schemas. The key names
 * appear both in the Encode and Decode functions and in the schema text, so a change to one needs
 * the same change in the other.
 */
#include "areas/keyactor/records.h"

#include "frame/values.h"
#include "frame/web.h"
#include "webserve/router.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace serpiogate::keyactor {

void Encode(jsontext::Writer& out, const KeyactorConfigurationResponse& record) {
  out.BeginObject();
  out.Field("Type", record.Type);
  out.Field("Aligned", record.Aligned);
  out.Field("Offset", record.Offset);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const VolumeBlockInfoResponse& record) {
  out.BeginObject();
  out.Field("Section", record.Section);
  out.Field("Channel", record.Channel);
  out.Field("Block", record.Block);
  out.EndObject();
}

// The results of the single reads are not looked at, so Finish is where a failure comes out and
// its result must be returned. The fields are optionals: {"Aligned":false} yields a present false,
// which is applied, while Type and Offset stay empty and are left alone.
basekit::Result<void> Decode(const nlohmann::json& object, KeyactorConfigurationDto& record) {
  jsontext::ObjectReader in(object);
  in.Read("Type", record.Type);
  in.Read("Aligned", record.Aligned);
  in.Read("Offset", record.Offset);
  return in.Finish();
}

// Unlike the settings above, these are plain strings, so the record cannot show whether a key was
// missing.
basekit::Result<void> Decode(const nlohmann::json& object, VolumeBlockInfoDto& record) {
  jsontext::ObjectReader in(object);
  in.Read("Section", record.Section);
  in.Read("Channel", record.Channel);
  in.Read("Block", record.Block);
  return in.Finish();
}

void DefineKeyactorRecords(Router& router) {
  router.Define("data.BooleanResponse", kBooleanSchema);
  router.Define("data.KeyactorConfigurationResponse", R"({"type":"object","properties":{
    "Type":{"type":"integer","description":"0: the media player's volume, 1: the DSP volume group"},
    "Aligned":{"type":"boolean"},"Offset":{"type":"number","description":"volume step in dB"}}})");
  // The range and the meaning of the numbers are only documentation; Decode does not enforce them.
  router.Define("data.KeyactorConfigurationDto", R"({"type":"object","properties":{
    "Type":{"type":"integer","description":"0: the media player's volume, 1: the DSP volume group"},
    "Aligned":{"type":"boolean"},"Offset":{"type":"number","description":"volume step in dB, 0 to 100"}}})");
  router.Define("data.VolumeBlockInfoResponse", R"({"type":"object","properties":{
    "Section":{"type":"string"},"Channel":{"type":"string"},"Block":{"type":"string"}}})");
  // The $ref has to match the name defined just above letter for letter.
  router.Define("data.VolumeBlockInfoResponseList", R"({"type":"array",
    "items":{"$ref":"#/definitions/data.VolumeBlockInfoResponse"}})");
  router.Define("data.VolumeBlockInfoDto", R"({"type":"object","properties":{
    "Section":{"type":"string"},"Channel":{"type":"string"},"Block":{"type":"string"}}})");
}

}  // namespace serpiogate::keyactor
