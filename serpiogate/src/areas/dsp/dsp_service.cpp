#include "areas/dsp/dsp_service.h"

#include <grpcpp/grpcpp.h>

#include <stop_token>
#include <thread>

#include "basekit/channel.h"
#include "basekit/format.h"
#include "areas/hal_calls.h"
#include "frame/client.h"
#include "jsontext/writer.h"
#include "service.grpc.pb.h"
#include "ws/relay.h"

namespace serpiogate::dsp {

namespace hal = ::serverProtoFiles;

struct DspService::Impl {
  hal_calls::HalStubs stubs;
  // At most one last-editor step waits: one that has not started yet reads the flag after every
  // write made before it, so a second one would find the same.
  basekit::Channel<bool> claims{1};
  std::jthread claimer;
  std::unique_ptr<StreamRelay<hal::AutosendData>> autosends;  // last: stops first
};

namespace {

using namespace hal_calls;  // Dsp, Device, Done, Single
constexpr auto Generic = GenericAs<GenericResponse>;

hal::DSPGetRequest Block(const std::string& section, const std::string& channel, const std::string& block,
                         const std::string& parameter = {}) {
  hal::DSPGetRequest request;
  request.set_section(section);
  request.set_channel(channel);
  request.set_block(block);
  request.set_parameter(parameter);
  return request;
}

hal::DSPSetRequest Set(const std::string& section, const std::string& channel, const std::string& block,
                       const std::string& parameter, std::string value) {
  hal::DSPSetRequest request;
  request.set_section(section);
  request.set_channel(channel);
  request.set_block(block);
  request.set_parameter(parameter);
  request.set_value(std::move(value));
  return request;
}

hal::DoubleParameterRequest Pair(const std::string& first, const std::string& second) {
  hal::DoubleParameterRequest request;
  request.set_parameter1(first);
  request.set_parameter2(second);
  return request;
}

OutConfEntry FromMessage(const hal::OutConfMessage& message) {
  return {
      .Channel = message.channel(),
      .Preset = message.preset(),
      .Qty = message.qty(),
      .Match = message.match(),
      .Matchqty = message.matchqty(),
      .Matchguid = message.matchguid(),
      .Guid = message.guid(),
      .Balancing = message.balancing(),
      .SpeakerImpedance = message.speakerimpedance(),
      .State = message.state(),
      .Multi = message.multi(),
      .Disabled = message.disabled(),
  };
}

basekit::Result<std::string> AutosendJson(const hal::AutosendData& data) {
  return jsontext::Marshal(Autosend{data.table(), data.channel(), data.value()});
}

}  // namespace

DspService::DspService() : impl_(std::make_unique<Impl>()) {}

DspService::~DspService() {
  impl_->autosends.reset();
  impl_->claims.Close();
}

basekit::Result<void> DspService::Init() {
  if (auto connected = impl_->stubs.Connect(); !connected) return connected;
  impl_->claimer = std::jthread([impl = impl_.get()](std::stop_token stop) {
    while (impl->claims.Receive(stop)) {
      // The flag is claimed only from the other editor; a failed read leaves it alone.
      auto flag = UnaryCall(*impl->stubs.device, &Device::GetLastEditorFlag, hal::EmptyRequest());
      if (!flag || flag->lasteditor() != hal::EditorFlag::TALMORA) continue;
      hal::EditorFlag serpio;
      serpio.set_lasteditor(hal::EditorFlag::SERPIO);
      (void)UnaryCall(*impl->stubs.device, &Device::SetLastEditorFlag, serpio);
    }
  });
  return {};
}

void DspService::RelayAutosends(WebsocketGateway& hub) {
  auto* stub = impl_->stubs.dsp.get();
  impl_->autosends = std::make_unique<StreamRelay<hal::AutosendData>>(
      [stub](grpc::ClientContext* context) { return stub->GetAutosendData(context, hal::EmptyRequest()); }, AutosendJson,
      hub, StreamRelay<hal::AutosendData>::Options{.stream_capacity = 0, .name = "GetAutosendData"});
}

void DspService::ClaimLastEditor() { impl_->claims.TrySend(true); }

basekit::Result<GenericResponse> DspService::GetSectionChannel(const std::string& section, const std::string& channel) {
  return Generic(*impl_->stubs.dsp, &Dsp::GetSectionChannel, Pair(section, channel));
}

basekit::Result<GenericResponse> DspService::GetValue(const std::string& section, const std::string& channel,
                                                      const std::string& block, const std::string& parameter) {
  return Generic(*impl_->stubs.dsp, &Dsp::GetValue, Block(section, channel, block, parameter));
}

basekit::Result<void> DspService::SetValue(const std::string& section, const std::string& channel,
                                           const std::string& block, const std::string& parameter, float value) {
  auto done = Done(*impl_->stubs.dsp, &Dsp::SetValue, Set(section, channel, block, parameter, basekit::Format("%f", value)));
  ClaimLastEditor();
  return done;
}

basekit::Result<void> DspService::SetValueDelta(const std::string& section, const std::string& channel,
                                                const std::string& block, const std::string& parameter, float delta) {
  auto done = Done(*impl_->stubs.dsp, &Dsp::SetValueDelta, Set(section, channel, block, parameter, basekit::Format("%f", delta)));
  ClaimLastEditor();
  return done;
}

basekit::Result<void> DspService::SetAutosendInterval(std::int32_t milliseconds) {
  return Done(*impl_->stubs.dsp, &Dsp::SetAutosendInterval, Single(basekit::Format("%d", milliseconds)));
}

basekit::Result<void> DspService::StartAutosend(const std::string& channel, const std::string& table) {
  return Done(*impl_->stubs.dsp, &Dsp::StartAutosendData, Pair(channel, table));
}

basekit::Result<void> DspService::StopAutosend(const std::string& channel, const std::string& table) {
  return Done(*impl_->stubs.dsp, &Dsp::StopAutosendData, Pair(channel, table));
}

basekit::Result<GenericResponse> DspService::GetFilterType(const std::string& section, const std::string& channel,
                                                           const std::string& block) {
  return Generic(*impl_->stubs.dsp, &Dsp::GetFilterType, Block(section, channel, block));
}

basekit::Result<void> DspService::SetFilterType(const std::string& section, const std::string& channel,
                                                const std::string& block, const std::string& type) {
  auto done = Done(*impl_->stubs.dsp, &Dsp::SetFilterType, Set(section, channel, block, "type", type));
  ClaimLastEditor();
  return done;
}

basekit::Result<GenericResponse> DspService::GetScheme() {
  return Generic(*impl_->stubs.dsp, &Dsp::GetScheme, hal::EmptyRequest());
}

basekit::Result<GenericResponse> DspService::GetNumberOfChannels() {
  return Generic(*impl_->stubs.dsp, &Dsp::GetNumberOfChannels, hal::EmptyRequest());
}

basekit::Result<GenericResponse> DspService::GetBlockBypassStatus(const std::string& section,
                                                                  const std::string& channel,
                                                                  const std::string& block) {
  return Generic(*impl_->stubs.dsp, &Dsp::GetBlockBypassStatus, Block(section, channel, block));
}

basekit::Result<void> DspService::BypassBlock(const std::string& section, const std::string& channel,
                                              const std::string& block) {
  return Done(*impl_->stubs.dsp, &Dsp::BypassBlock, Block(section, channel, block));
}

basekit::Result<void> DspService::RemoveBypassOnBlock(const std::string& section, const std::string& channel,
                                                      const std::string& block) {
  return Done(*impl_->stubs.dsp, &Dsp::RemoveBypassOnBlock, Block(section, channel, block));
}

basekit::Result<void> DspService::CopyChannelsFilters(const std::string& section, const std::string& source,
                                                      const std::string& destination) {
  hal::CopyChannelMessage request;
  request.set_section(section);
  request.set_channel(source);
  request.set_destination(destination);
  auto done = Done(*impl_->stubs.dsp, &Dsp::CopyChannelFilters, request);
  ClaimLastEditor();
  return done;
}

basekit::Result<void> DspService::ResetChannel(const std::string& section, const std::string& channel) {
  return Done(*impl_->stubs.dsp, &Dsp::ResetAllBlocks, Pair(section, channel));
}

basekit::Result<void> DspService::ResetBlock(const std::string& section, const std::string& channel,
                                             const std::string& block) {
  return Done(*impl_->stubs.dsp, &Dsp::ResetBlock, Block(section, channel, block));
}

basekit::Result<GenericResponse> DspService::GetValorizedDspScheme() {
  return Generic(*impl_->stubs.dsp, &Dsp::GetValorizedDspScheme, hal::EmptyRequest());
}

basekit::Result<bool> DspService::GetBypassStatus_v2(const std::string& section, const std::string& channel,
                                                     const std::string& block) {
  auto reply = GetBlockBypassStatus(section, channel, block);
  if (!reply) return std::unexpected(reply.error());
  return reply->Result == "true";
}

basekit::Result<void> DspService::SetBypassStatus_v2(const std::string& section, const std::string& channel,
                                                     const std::string& block, bool bypassed) {
  return bypassed ? BypassBlock(section, channel, block) : RemoveBypassOnBlock(section, channel, block);
}

basekit::Result<void> DspService::BypassToggle_v2(const std::string& section, const std::string& channel,
                                                  const std::string& block) {
  return Done(*impl_->stubs.dsp, &Dsp::ToggleBypass, Block(section, channel, block));
}

basekit::Result<std::vector<OutConfEntry>> DspService::GetOutputConfiguration() {
  auto reply = UnaryCall(*impl_->stubs.dsp, &Dsp::GetOutputConfiguration, hal::EmptyRequest());
  if (!reply) return std::unexpected(reply.error());
  std::vector<OutConfEntry> entries;
  entries.reserve(static_cast<std::size_t>(reply->conf_size()));
  for (const auto& message : reply->conf()) entries.push_back(FromMessage(message));
  return entries;
}

basekit::Result<void> DspService::ApplyOutputConfiguration() {
  return Done(*impl_->stubs.dsp, &Dsp::ApplyOutputConfiguration, hal::EmptyRequest());
}

basekit::Result<void> DspService::ApplyOutputConfigurationOnChannel(const std::string& channel) {
  return Done(*impl_->stubs.dsp, &Dsp::ApplyOutputConfigurationOnChannel, Single(channel));
}

basekit::Result<void> DspService::SetOutConfOnChannel(const OutConfEntry& entry) {
  hal::OutConfMessage message;
  message.set_channel(entry.Channel);
  message.set_preset(entry.Preset);
  message.set_qty(entry.Qty);
  message.set_match(entry.Match);
  message.set_matchqty(entry.Matchqty);
  message.set_matchguid(entry.Matchguid);
  message.set_guid(entry.Guid);
  message.set_balancing(entry.Balancing);
  message.set_speakerimpedance(entry.SpeakerImpedance);
  message.set_state(entry.State);
  message.set_multi(false);
  message.set_disabled(false);
  return Done(*impl_->stubs.dsp, &Dsp::SetOutConfOnChannel, message);
}

basekit::Result<std::vector<OutputConfigurationResponse>> DspService::GetOutputConfiguration_v2() {
  auto entries = GetOutputConfiguration();
  if (!entries) return std::unexpected(entries.error());
  return ToResponses(*entries);
}

basekit::Result<void> DspService::PutOutputConfigurationOnChannel_v2(const OutputConfigurationDto& dto) {
  return SetOutConfOnChannel(ToEntry(dto));
}

}  // namespace serpiogate::dsp
