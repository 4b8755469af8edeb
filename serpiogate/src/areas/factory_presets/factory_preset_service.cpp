#include "areas/factory_presets/factory_preset_service.h"

#include "frame/client.h"
#include "frame/numbers.h"
#include "service.grpc.pb.h"

namespace serpiogate::factory_presets {
namespace {

using Stub = hal::DspFunctions::Stub;

hal::SingleParameterRequest Single(std::string parameter) {
  hal::SingleParameterRequest request;
  request.set_parameter(std::move(parameter));
  return request;
}

hal::DoubleParameterRequest Double(std::string first, std::string second) {
  hal::DoubleParameterRequest request;
  request.set_parameter1(std::move(first));
  request.set_parameter2(std::move(second));
  return request;
}

hal::DSPSetFactoryPresetRequest ChannelPath(const std::string& channel, const std::string& path) {
  hal::DSPSetFactoryPresetRequest request;
  request.set_channel(channel);
  request.set_path(path);
  return request;
}

// A setter's reply says nothing the gateway uses: success is the call's own.
basekit::Result<void> Done(const basekit::Result<hal::GenericResponse>& reply) {
  if (!reply) return std::unexpected(reply.error());
  return {};
}

FactoryPresetResponse ToResponse(const hal::PresetMetadata& entry) {
  // An entry without its header or attribute part reads as zeros, as the daemon's message does.
  const hal::PresetHeader& h = entry.header();
  const hal::PresetAttribute& a = entry.attribute();
  return {
      .Header = {.Linked = {h.linked().begin(), h.linked().end()},
                 .Name = h.name(),
                 .Guid = h.guid(),
                 .Family = h.family(),
                 .Rev = h.rev(),
                 .Validity = h.validity(),
                 .Visible = h.visible()},
      .Attribute = {.PassFrequency = a.passfrequency(),
                    .MaximumPower = a.maximumpower(),
                    .LowImpedance = a.lowimpedance(),
                    .HighImpedance = a.highimpedance(),
                    .SpeakerType = a.speakertype(),
                    .Sensibility = a.sensibility(),
                    .AdjustmentFactor = a.adjustmentfactor()},
  };
}

}  // namespace

struct FactoryPresetService::Client {
  std::unique_ptr<Stub> stub;
};

FactoryPresetService::FactoryPresetService() = default;
FactoryPresetService::~FactoryPresetService() = default;

basekit::Result<void> FactoryPresetService::Init() {
  auto channel = ConnectService("DSP");
  if (!channel) return std::unexpected(channel.error());
  client_ = std::make_unique<Client>(Client{hal::DspFunctions::NewStub(*channel)});
  return {};
}

basekit::Result<void> FactoryPresetService::DeleteFactoryPreset(std::int64_t guid) {
  return Done(UnaryCall(*client_->stub, &Stub::DeleteFactoryPreset, Single(std::to_string(guid))));
}

basekit::Result<hal::FactoryPresetFamilies> FactoryPresetService::GetFactoryPresetFamilies() {
  return UnaryCall(*client_->stub, &Stub::GetFamilies, hal::EmptyRequest());
}

basekit::Result<hal::FactoryPresetList> FactoryPresetService::GetFactoryPresetList() {
  return UnaryCall(*client_->stub, &Stub::ListFactoryPresets, hal::EmptyRequest());
}

basekit::Result<void> FactoryPresetService::LoadFactoryPresetFile(const std::string& channel, const std::string& path) {
  return Done(UnaryCall(*client_->stub, &Stub::LoadFactoryPreset, ChannelPath(channel, path)));
}

basekit::Result<void> FactoryPresetService::LoadFactoryPresetJson(const std::string& first, const std::string& second) {
  return Done(UnaryCall(*client_->stub, &Stub::LoadJsonFactoryPreset, Double(first, second)));
}

basekit::Result<void> FactoryPresetService::SaveFactoryPreset(const std::string& channel, const std::string& path) {
  return Done(UnaryCall(*client_->stub, &Stub::SaveFactoryPresetToFile, ChannelPath(channel, path)));
}

basekit::Result<hal::GenericResponse> FactoryPresetService::CalculateImpedance(std::int64_t guid) {
  return UnaryCall(*client_->stub, &Stub::CalculateImpedance, Single(std::to_string(guid)));
}

basekit::Result<hal::GenericResponse> FactoryPresetService::CalculateMaxQuantity(std::int64_t guid) {
  return UnaryCall(*client_->stub, &Stub::CalculateMaxQuantity, Single(std::to_string(guid)));
}

basekit::Result<hal::GenericResponse> FactoryPresetService::ExportFactoryPresetFromChannel(const std::string& channel) {
  return UnaryCall(*client_->stub, &Stub::ExportFactoryPresetFromChannel, Single(channel));
}

basekit::Result<hal::PresetMetadataList> FactoryPresetService::ListMetadata() {
  return UnaryCall(*client_->stub, &Stub::ListFactoryPresetMetadata, hal::EmptyRequest());
}

basekit::Result<void> FactoryPresetService::WritePreset(std::int64_t guid, const std::string& content) {
  return Done(UnaryCall(*client_->stub, &Stub::WriteFactoryPresetFile, Double(std::to_string(guid), content)));
}

basekit::Result<FactoryPresetsResponse> FactoryPresetService::GetFactoryPresets_v2() {
  auto metadata = ListMetadata();
  if (!metadata) return std::unexpected(metadata.error());
  FactoryPresetsResponse presets;
  presets.Metadata.reserve(metadata->data_size());
  for (const auto& entry : metadata->data()) {
    FactoryPresetResponse preset = ToResponse(entry);
    // One preset's quantity that cannot be had leaves it 0 and does not fail the list.
    if (auto quantity = CalculateMaxQuantity(preset.Header.Guid); quantity) {
      if (auto number = ResultNumber(*quantity); number) preset.Header.maxQty = *number;
    }
    presets.Metadata.push_back(std::move(preset));
  }
  auto families = GetFactoryPresetFamilies();
  if (!families) return std::unexpected(families.error());
  for (const auto& node : families->nodes()) {
    presets.Families.push_back({.Name = node.name(), .Id = node.id(), .Parent = node.parent()});
  }
  return presets;
}

basekit::Result<std::int32_t> ResultNumber(const hal::GenericResponse& reply) {
  auto number = ParseInt(reply.result(), 32);
  if (!number) return std::unexpected(number.error());
  return static_cast<std::int32_t>(*number);
}

}  // namespace serpiogate::factory_presets
