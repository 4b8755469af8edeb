#include "areas/micro/records.h"

#include <nlohmann/json.hpp>

#include "jsontext/reader.h"

namespace serpiogate::micro {

void Encode(jsontext::Writer& out, const GenericResponse& reply) {
  out.BeginObject();
  if (!reply.Type.empty()) out.Field("Type", reply.Type);
  if (!reply.Result.empty()) out.Field("Result", reply.Result);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const GenericMicroResponse& reply) {
  out.BeginObject();
  out.Field("Type", reply.Type);
  out.Field("Result", reply.Result);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const MicroResponse& reply) {
  out.BeginObject();
  out.Field("Model", reply.Model);
  out.Field("SerialNumber", reply.SerialNumber);
  out.Field("FirmwareMicro", reply.FirmwareMicro);
  out.Field("SSProjectName", reply.SSProjectName);
  out.Field("SSProjectRevision", reply.SSProjectRevision);
  out.Field("SampleRate", reply.SampleRate);
  out.Field("ParameterFileName", reply.ParameterFileName);
  out.Field("ParameterRevision", reply.ParameterRevision);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const LastEditorResponse& reply) {
  out.BeginObject();
  out.Field("LastEditor", reply.LastEditor);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const ChannelStatusNotification& reply) {
  out.BeginObject();
  out.Field("Channel", reply.Channel);
  out.Field("Protection", reply.Protection);
  out.Field("Temperature", reply.Temperature);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const StatusNotification& reply) {
  out.BeginObject();
  out.Field("Status", reply.Status);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const AesResponse& reply) {
  out.BeginObject();
  out.Field("Mode", reply.Mode);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const ProtectionResponse& reply) {
  out.BeginObject();
  out.Field("Channel", reply.Channel);
  out.Field("Protection", reply.Protection);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const TemperatureResponse& reply) {
  out.BeginObject();
  out.Field("Channel", reply.Channel);
  out.Field("Temperature", reply.Temperature);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const StatusResponse& reply) {
  out.BeginObject();
  out.Field("Channel", reply.Channel);
  out.Field("Protection", reply.Protection);
  out.Field("Temperature", reply.Temperature);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const HardwareComponentResponse& reply) {
  out.BeginObject();
  out.Field("Name", reply.Name);
  out.Field("Expected", reply.Expected);
  out.Field("Detected", reply.Detected);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const HardwareResponse& reply) {
  out.BeginObject();
  out.Field("Components", reply.Components);
  out.Field("Match", reply.Match);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const FilterMapDto& filters) {
  out.BeginObject();
  out.Field("Filters", filters.Filters, jsontext::Empty::kNull);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const GroupDto& group) {
  out.BeginObject();
  out.Field("Name", group.Name);
  out.Field("Id", group.Id);
  out.Field("Volume", group.Volume);
  out.Field("Delay", group.Delay);
  out.Field("Type", group.Type);
  // The daemon's lists as received: a list without entries is null.
  out.Field("Channels", group.Channels, jsontext::Empty::kNull);
  out.Field("Mute", group.Mute, jsontext::Empty::kNull);
  out.Field("Polarity", group.Polarity, jsontext::Empty::kNull);
  out.Field("Filters", group.Filters);
  out.Field("FiltersParameters", group.FiltersParameters);
  out.Field("Version", group.Version);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const GroupsResponse& groups) {
  out.BeginObject();
  out.Field("Groups", groups.Groups);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const Impedance& impedance) {
  out.BeginObject();
  out.Field("Value", impedance.Value);
  out.Field("Tolerance", impedance.Tolerance);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const ImpedanceConfig& config) {
  out.BeginObject();
  out.Field("Impedances", config.Impedances);
  out.Field("Calibrated", config.Calibrated);
  out.Field("Interval", config.Interval);
  out.Field("SilenceThr", config.SilenceThr);
  out.Field("SineFreq", config.SineFreq);
  out.Field("SineGain", config.SineGain);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, AesDto& body) {
  return jsontext::ObjectReader(object).Read("Mode", body.Mode).Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, FilterMapDto& filters) {
  return jsontext::ObjectReader(object).Read("Filters", filters.Filters).Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, GroupDto& group) {
  jsontext::ObjectReader in(object);
  in.Read("Name", group.Name);
  in.Read("Id", group.Id);
  in.Read("Volume", group.Volume);
  in.Read("Delay", group.Delay);
  in.Read("Type", group.Type);
  in.Read("Channels", group.Channels);
  in.Read("Mute", group.Mute);
  in.Read("Polarity", group.Polarity);
  in.Read("Filters", group.Filters);
  in.Read("FiltersParameters", group.FiltersParameters);
  in.Read("Version", group.Version);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, Impedance& impedance) {
  jsontext::ObjectReader in(object);
  in.Read("Value", impedance.Value);
  in.Read("Tolerance", impedance.Tolerance);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, ImpedanceConfig& config) {
  jsontext::ObjectReader in(object);
  in.Read("Impedances", config.Impedances);
  in.Read("Calibrated", config.Calibrated);
  in.Read("Interval", config.Interval);
  in.Read("SilenceThr", config.SilenceThr);
  in.Read("SineFreq", config.SineFreq);
  in.Read("SineGain", config.SineGain);
  return in.Finish();
}

}  // namespace serpiogate::micro
