#include "areas/dsp/records.h"

#include <nlohmann/json.hpp>

#include "basekit/text.h"
#include "jsontext/reader.h"

namespace serpiogate::dsp {

void Encode(jsontext::Writer& out, const GenericResponse& reply) {
  out.BeginObject();
  out.Field("Type", reply.Type);
  out.Field("Result", reply.Result);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const Autosend& reading) {
  out.BeginObject();
  out.Field("Table", reading.Table);
  out.Field("Channel", reading.Channel);
  out.Field("Value", reading.Value);
  out.EndObject();
}

namespace {

// The text members of the daemon's entry and of the first form's body, in their JSON order.
template <class Entry, class Visit>
void TextMembers(Entry& entry, const Visit& visit) {
  visit("Channel", entry.Channel);
  visit("Preset", entry.Preset);
  visit("Qty", entry.Qty);
  visit("Match", entry.Match);
  visit("Matchqty", entry.Matchqty);
  visit("Matchguid", entry.Matchguid);
  visit("Guid", entry.Guid);
  visit("Balancing", entry.Balancing);
  visit("SpeakerImpedance", entry.SpeakerImpedance);
}

// The members of the second form's body before State, in their JSON order.
template <class Dto, class Visit>
void TypedMembers(Dto& dto, const Visit& visit) {
  visit("Index", dto.Index);
  visit("Channel", dto.Channel);
  visit("Preset", dto.Preset);
  visit("Qty", dto.Qty);
  visit("Match", dto.Match);
  visit("MatchQty", dto.MatchQty);
  visit("MatchGuid", dto.MatchGuid);
  visit("Guid", dto.Guid);
  visit("Balancing", dto.Balancing);
  visit("SpeakerImpedance", dto.SpeakerImpedance);
}

}  // namespace

void Encode(jsontext::Writer& out, const OutConfEntry& entry) {
  // The daemon's message as the generic encoder writes it: in the schema's order, leaving out
  // every member that holds its zero value.
  out.BeginObject();
  TextMembers(entry, [&out](std::string_view key, const std::string& value) {
    if (!value.empty()) out.Field(key, value);
  });
  if (entry.State != 0) out.Field("State", entry.State);
  if (entry.Multi) out.Field("Multi", entry.Multi);
  if (entry.Disabled) out.Field("Disabled", entry.Disabled);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const OutConf& conf) {
  out.BeginObject();
  if (!conf.conf.empty()) out.Field("conf", conf.conf);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const OutputConfigurationResponse& entry) {
  out.BeginObject();
  TypedMembers(entry.Configuration, [&out](std::string_view key, const auto& value) { out.Field(key, value); });
  out.Field("Multi", entry.Multi);
  out.Field("Disabled", entry.Disabled);
  out.Field("State", entry.Configuration.State);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, DspSetRequest& request) {
  jsontext::ObjectReader in(object);
  in.Read("Section", request.Section);
  in.Read("Channel", request.Channel);
  in.Read("Block", request.Block);
  in.Read("Parameter", request.Parameter);
  in.Read("Value", request.Value);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, OutputConfigurationLegacyDto& dto) {
  jsontext::ObjectReader in(object);
  TextMembers(dto, [&in](std::string_view key, std::string& value) { in.Read(key, value); });
  in.Read("State", dto.State);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, OutputConfigurationDto& dto) {
  jsontext::ObjectReader in(object);
  TypedMembers(dto, [&in](std::string_view key, auto& value) { in.Read(key, value); });
  in.Read("State", dto.State);
  return in.Finish();
}

namespace {

// A text of the daemon read as a number; what is not one (the empty text too) reads as 0.
std::int32_t NumberOr0(const std::string& text) {
  auto number = basekit::ParseInt(text);
  if (!number) return 0;
  return static_cast<std::int32_t>(*number);
}

}  // namespace

std::vector<OutputConfigurationResponse> ToResponses(const std::vector<OutConfEntry>& entries) {
  std::vector<OutputConfigurationResponse> responses;
  responses.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const OutConfEntry& entry = entries[i];
    responses.push_back({
        .Configuration =
            {
                .Index = static_cast<std::int32_t>(i),
                .Channel = entry.Channel,
                .Preset = entry.Preset,
                .Qty = NumberOr0(entry.Qty),
                .Match = entry.Match,
                .MatchQty = NumberOr0(entry.Matchqty),
                .MatchGuid = NumberOr0(entry.Matchguid),
                .Guid = NumberOr0(entry.Guid),
                .Balancing = entry.Balancing == "true",
                .SpeakerImpedance = NumberOr0(entry.SpeakerImpedance),
                .State = entry.State,
            },
        .Multi = entry.Multi,
        .Disabled = entry.Disabled,
    });
  }
  return responses;
}

OutConfEntry ToEntry(const OutputConfigurationDto& dto) {
  return {
      .Channel = dto.Channel,
      .Preset = dto.Preset,
      .Qty = std::to_string(dto.Qty),
      .Match = dto.Match,
      .Matchqty = std::to_string(dto.MatchQty),
      .Matchguid = std::to_string(dto.MatchGuid),
      .Guid = std::to_string(dto.Guid),
      .Balancing = dto.Balancing ? "true" : "false",
      .SpeakerImpedance = std::to_string(dto.SpeakerImpedance),
      .State = dto.State,
      .Multi = false,
      .Disabled = false,
  };
}

OutConfEntry ToEntry(const OutputConfigurationLegacyDto& dto) {
  return {
      .Channel = dto.Channel,
      .Preset = dto.Preset,
      .Qty = dto.Qty,
      .Match = dto.Match,
      .Matchqty = dto.Matchqty,
      .Matchguid = dto.Matchguid,
      .Guid = dto.Guid,
      .Balancing = dto.Balancing,
      .SpeakerImpedance = dto.SpeakerImpedance,
      .State = dto.State,
      .Multi = false,
      .Disabled = false,
  };
}

}  // namespace serpiogate::dsp
