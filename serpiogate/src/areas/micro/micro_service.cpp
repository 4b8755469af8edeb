#include "areas/micro/micro_service.h"

#include <grpcpp/grpcpp.h>

#include <map>

#include "basekit/format.h"
#include "basekit/text.h"
#include "areas/hal_calls.h"
#include "frame/client.h"
#include "jsontext/writer.h"
#include "service.grpc.pb.h"
#include "ws/relay.h"

namespace serpiogate::micro {

namespace hal = ::serverProtoFiles;

struct MicroService::Impl {
  hal_calls::HalStubs stubs;
  std::unique_ptr<StreamRelay<hal::AmplifierStatus>> status;  // last: stops first
};

namespace {

using namespace hal_calls;  // Dsp, Device, Done, Single
constexpr auto Generic = GenericAs<GenericResponse>;

hal::DoubleParameterRequest Pair(std::int64_t first, std::int64_t second) {
  hal::DoubleParameterRequest request;
  request.set_parameter1(basekit::Format("%d", first));
  request.set_parameter2(basekit::Format("%d", second));
  return request;
}

hal::EditorFlag Editor(bool talmora) {
  hal::EditorFlag flag;
  flag.set_lasteditor(talmora ? hal::EditorFlag::TALMORA : hal::EditorFlag::SERPIO);
  return flag;
}

// A text of the daemon as an integer, with the parser's text when it is none.
basekit::Result<std::int64_t> Integer(const std::string& text) { return basekit::ParseInt(text); }

GroupDto GrpcGroupToGroup(const hal::SingleGroup& group) {
  GroupDto dto{
      .Name = group.name(),
      .Id = group.id(),
      .Volume = group.volume(),
      .Delay = group.delay(),
      .Type = group.type(),
      .Channels = {group.channels().begin(), group.channels().end()},
      .Mute = {group.mute().begin(), group.mute().end()},
      .Polarity = {group.polarity().begin(), group.polarity().end()},
      .Version = group.version(),
  };
  for (const auto& filters : group.filters()) dto.Filters.push_back({{filters.filters().begin(), filters.filters().end()}});
  for (const auto& block : group.filtersparameters()) {
    dto.FiltersParameters.push_back(
        {.Freq = block.freq(), .Boost = block.boost(), .Q = block.q(), .Type = block.type(), .Bypass = block.bypass()});
  }
  return dto;
}

hal::SingleGroup GroupToGrpcGroup(const GroupDto& dto) {
  hal::SingleGroup group;
  group.set_id(dto.Id);
  group.set_name(dto.Name);
  group.set_volume(dto.Volume);
  group.set_delay(dto.Delay);
  group.set_type(dto.Type);
  group.set_version(dto.Version);
  for (std::int32_t channel : dto.Channels) group.add_channels(channel);
  for (std::int32_t mute : dto.Mute) group.add_mute(mute);
  for (std::int32_t polarity : dto.Polarity) group.add_polarity(polarity);
  for (const auto& filters : dto.Filters) {
    auto* map = group.add_filters();
    for (std::int32_t filter : filters.Filters) map->add_filters(filter);
  }
  for (const auto& block : dto.FiltersParameters) {
    auto* out = group.add_filtersparameters();
    out->set_freq(block.Freq);
    out->set_boost(block.Boost);
    out->set_q(block.Q);
    out->set_type(block.Type);
    out->set_bypass(block.Bypass);
  }
  return group;
}

std::vector<Impedance> FromImpedances(const hal::Impedances& impedances) {
  std::vector<Impedance> list;
  for (const auto& impedance : impedances.impedances()) list.push_back({impedance.value(), impedance.tolerance()});
  return list;
}

hal::ImpedancesConfig ToImpedancesConfig(const ImpedanceConfig& config) {
  hal::ImpedancesConfig message;
  auto* values = message.mutable_values();  // present, also without entries
  for (const auto& impedance : config.Impedances) {
    auto* out = values->add_impedances();
    out->set_value(impedance.Value);
    out->set_tolerance(impedance.Tolerance);
  }
  message.set_calibrated(config.Calibrated);
  message.set_interval(config.Interval);
  message.set_silencethr(config.SilenceThr);
  message.set_sinefreq(config.SineFreq);
  message.set_sinegain(config.SineGain);
  return message;
}

ImpedanceConfig FromImpedancesConfig(const hal::ImpedancesConfig& message) {
  // An absent Values reads as an empty list.
  return {
      .Impedances = FromImpedances(message.values()),
      .Calibrated = message.calibrated(),
      .Interval = message.interval(),
      .SilenceThr = message.silencethr(),
      .SineFreq = message.sinefreq(),
      .SineGain = message.sinegain(),
  };
}

// The entries `make(key, reply)` of every channel of the full boards, board by board, from
// `read(board, channel)`; a channel that cannot be read is left out.
template <class Entry, class Read, class Make>
std::vector<Entry> EachChannel(int boards, const Read& read, const Make& make) {
  std::vector<Entry> list;
  for (int board = 0; board < boards; ++board) {
    for (int channel = 0; channel < 4; ++channel) {
      auto reply = read(board, channel);
      if (!reply) continue;
      list.push_back(make(basekit::ChannelKey(board * 4 + channel + 1), *reply));
    }
  }
  return list;
}

basekit::Result<std::string> StatusJson(const hal::AmplifierStatus& status) {
  StatusNotification notification;
  for (const auto& channel : status.status()) {
    notification.Status.push_back({channel.channel(), channel.protection(), channel.temperature()});
  }
  return jsontext::Marshal(notification);
}

}  // namespace

MicroService::MicroService() : impl_(std::make_unique<Impl>()) {}
MicroService::~MicroService() { impl_->status.reset(); }

basekit::Result<void> MicroService::Init() {
  return impl_->stubs.Connect();
}

void MicroService::RelayStatus(WebsocketGateway& hub) {
  auto* stub = impl_->stubs.device.get();
  impl_->status = std::make_unique<StreamRelay<hal::AmplifierStatus>>(
      [stub](grpc::ClientContext* context) { return stub->OpenNotificationStream(context, hal::EmptyRequest()); },
      StatusJson, hub, StreamRelay<hal::AmplifierStatus>::Options{.stream_capacity = 0, .name = "OpenNotificationStream"});
}

// ---- First route form ----------------------------------------------------------------------------

basekit::Result<LastEditorResponse> MicroService::LastEditor() {
  auto flag = UnaryCall(*impl_->stubs.device, &Device::GetLastEditorFlag, hal::EmptyRequest());
  if (!flag) return std::unexpected(flag.error());
  return LastEditorResponse{static_cast<std::int32_t>(flag->lasteditor())};
}

basekit::Result<void> MicroService::SetLastEditor(const std::string& editor) {
  return Done(*impl_->stubs.device, &Device::SetLastEditorFlag, Editor(editor == "1"));
}

basekit::Result<GenericResponse> MicroService::BoardId() {
  return Generic(*impl_->stubs.device, &Device::GetBoardID, hal::EmptyRequest());
}

basekit::Result<void> MicroService::SetBoardId(std::int64_t id) {
  return Done(*impl_->stubs.device, &Device::SetBoardID, Single(basekit::Format("%d", id)));
}

basekit::Result<GenericResponse> MicroService::GetAes() {
  return Generic(*impl_->stubs.device, &Device::GetAes, hal::EmptyRequest());
}

basekit::Result<void> MicroService::SetAes(std::int64_t mode) {
  return Done(*impl_->stubs.device, &Device::SetAES, Single(basekit::Format("%d", mode)));
}

basekit::Result<GenericResponse> MicroService::GetChannelMode(std::int64_t channel) {
  return Generic(*impl_->stubs.device, &Device::GetChannelMode, Single(basekit::Format("%d", channel)));
}

basekit::Result<void> MicroService::SetChannelMode(std::int64_t channel, std::int64_t mode) {
  return Done(*impl_->stubs.device, &Device::SetChannelMode, Pair(channel, mode));
}

basekit::Result<GenericResponse> MicroService::GetProtection(std::int64_t board, std::int64_t channel) {
  return Generic(*impl_->stubs.device, &Device::GetChannelProtection, Pair(board, channel));
}

basekit::Result<GenericResponse> MicroService::GetTemperature(std::int64_t board, std::int64_t channel) {
  return Generic(*impl_->stubs.device, &Device::GetChannelTemperature, Pair(board, channel));
}

basekit::Result<MicroResponse> MicroService::DeviceInfo() {
  auto info = UnaryCall(*impl_->stubs.device, &Device::GetDeviceInfo, hal::EmptyRequest());
  if (!info) return std::unexpected(info.error());
  return MicroResponse{info->model(),         info->serialnumber(),      info->firmwaremicro(),
                       info->ssprojectname(), info->ssprojectrevision(), info->samplerate(),
                       info->parameterfilename(), info->parameterrevision()};
}

basekit::Result<void> MicroService::DeleteGroup(std::int64_t group) {
  return Done(*impl_->stubs.device, &Device::DeleteGroup, Single(basekit::Format("%d", group)));
}

basekit::Result<std::vector<GroupDto>> MicroService::GetGroups() {
  auto list = UnaryCall(*impl_->stubs.device, &Device::GetGroups, hal::EmptyRequest());
  if (!list) return std::unexpected(list.error());
  std::vector<GroupDto> groups;
  for (const auto& group : list->groups()) groups.push_back(GrpcGroupToGroup(group));
  return groups;
}

basekit::Result<void> MicroService::DeleteAllGroups() {
  return Done(*impl_->stubs.device, &Device::DeleteAllGroups, hal::EmptyRequest());
}

basekit::Result<GenericResponse> MicroService::GetLed() {
  return Generic(*impl_->stubs.device, &Device::GetLedStatus, hal::EmptyRequest());
}

basekit::Result<void> MicroService::SetLed(const std::string& status) {
  return Done(*impl_->stubs.device, &Device::SetLedStatus, Single(status));
}

basekit::Result<void> MicroService::Reset() {
  return Done(*impl_->stubs.device, &Device::Reset, hal::EmptyRequest());
}

basekit::Result<GenericResponse> MicroService::GetStandby() {
  return Generic(*impl_->stubs.device, &Device::GetPower, hal::EmptyRequest());
}

basekit::Result<void> MicroService::SetStandby(const std::string& status) {
  return Done(*impl_->stubs.device, &Device::Power, Single(status));
}

basekit::Result<GenericResponse> MicroService::GetTemperatureThreshold() {
  return Generic(*impl_->stubs.device, &Device::GetTemperatureThreshold, hal::EmptyRequest());
}

basekit::Result<void> MicroService::SetTemperatureThreshold(std::int64_t threshold) {
  return Done(*impl_->stubs.device, &Device::SetTemperatureThreshold, Single(basekit::Format("%d", threshold)));
}

// ---- Second route form ---------------------------------------------------------------------------

basekit::Result<void> MicroService::SetAes_v2(const std::string& mode) {
  return Done(*impl_->stubs.device, &Device::SetAES, Single(mode));
}

basekit::Result<std::int64_t> MicroService::GetBoardId_v2() {
  auto reply = BoardId();
  if (!reply) return std::unexpected(reply.error());
  return Integer(reply->Result);
}

basekit::Result<std::int32_t> MicroService::LastEditor_v2() {
  auto reply = LastEditor();
  if (!reply) return std::unexpected(reply.error());
  return reply->LastEditor;
}

basekit::Result<void> MicroService::SetLastEditor_v2(std::int32_t editor) {
  return Done(*impl_->stubs.device, &Device::SetLastEditorFlag, Editor(editor == 1));
}

basekit::Result<bool> MicroService::GetLed_v2() {
  auto reply = GetLed();
  if (!reply) return std::unexpected(reply.error());
  return reply->Result == "1";
}

basekit::Result<void> MicroService::SetLed_v2(bool on) { return SetLed(on ? "1" : "0"); }

basekit::Result<bool> MicroService::GetStandby_v2() {
  auto reply = GetStandby();
  if (!reply) return std::unexpected(reply.error());
  return reply->Result != "true";
}

basekit::Result<std::int32_t> MicroService::GetTemperatureThreshold_v2() {
  auto reply = GetTemperatureThreshold();
  if (!reply) return std::unexpected(reply.error());
  auto threshold = Integer(reply->Result);
  if (!threshold) return std::unexpected(threshold.error());
  return static_cast<std::int32_t>(*threshold);
}

basekit::Result<HardwareResponse> MicroService::GetHardware() {
  auto status = UnaryCall(*impl_->stubs.device, &Device::GetHardwareStatus, hal::EmptyRequest());
  if (!status) return std::unexpected(status.error());
  HardwareResponse response{.Match = status->match()};
  for (const auto& component : status->components()) {
    response.Components.push_back({component.name(), component.expected(), component.detected()});
  }
  return response;
}

basekit::Result<int> MicroService::Boards() {
  auto count = Generic(*impl_->stubs.dsp, &Dsp::GetNumberOfChannels, hal::EmptyRequest());
  if (!count) return std::unexpected(count.error());
  auto channels = Integer(count->Result);
  if (!channels) return std::unexpected(channels.error());
  // Channels beyond the last full board of four are not read.
  return *channels < 4 ? 0 : static_cast<int>(*channels / 4);
}

basekit::Result<std::vector<ProtectionResponse>> MicroService::GetProtection_v2() {
  auto boards = Boards();
  if (!boards) return std::unexpected(boards.error());
  return EachChannel<ProtectionResponse>(
      *boards, [this](int board, int channel) { return GetProtection(board, channel); },
      [](std::string key, const GenericResponse& reply) { return ProtectionResponse{std::move(key), reply.Result != "0"}; });
}

basekit::Result<std::vector<TemperatureResponse>> MicroService::GetTemperature_v2() {
  auto boards = Boards();
  if (!boards) return std::unexpected(boards.error());
  return EachChannel<TemperatureResponse>(
      *boards, [this](int board, int channel) { return GetTemperature(board, channel); },
      [](std::string key, const GenericResponse& reply) {
        auto temperature = Integer(reply.Result);
        return TemperatureResponse{std::move(key), temperature ? static_cast<std::int32_t>(*temperature) : 0};
      });
}

basekit::Result<std::vector<StatusResponse>> MicroService::GetStatus_v2() {
  auto protections = GetProtection_v2();
  if (!protections) return std::unexpected(protections.error());
  auto temperatures = GetTemperature_v2();
  if (!temperatures) return std::unexpected(temperatures.error());
  if (protections->size() != temperatures->size()) return basekit::Fail("size mismatch");
  // Paired by channel, not by position: a channel missing from one walk would otherwise shift the
  // readings of the channels after it onto their neighbours. A channel that only one walk could
  // read is left out, as each walk leaves out the channels it cannot read.
  std::map<std::string, std::int32_t> by_channel;
  for (const auto& reading : *temperatures) by_channel[reading.Channel] = reading.Temperature;
  std::vector<StatusResponse> list;
  for (const auto& reading : *protections) {
    const auto temperature = by_channel.find(reading.Channel);
    if (temperature == by_channel.end()) continue;
    list.push_back({reading.Channel, reading.Protection, temperature->second});
  }
  return list;
}

// ---- Groups and impedances -----------------------------------------------------------------------

basekit::Result<void> MicroService::SetGroup_v2(const GroupDto& group) {
  return Done(*impl_->stubs.device, &Device::SetGroup, GroupToGrpcGroup(group));
}

basekit::Result<void> MicroService::SetGroupSlot_v2(std::int32_t slot, const GroupDto& group) {
  hal::GroupSlotRequest request;
  request.set_slot(slot);
  *request.mutable_group() = GroupToGrpcGroup(group);
  return Done(*impl_->stubs.device, &Device::WriteGroupBySlot, request);
}

basekit::Result<std::vector<Impedance>> MicroService::GetImpedances() {
  auto reply = UnaryCall(*impl_->stubs.device, &Device::GetImpedances, hal::EmptyRequest());
  if (!reply) return std::unexpected(reply.error());
  return FromImpedances(*reply);
}

basekit::Result<ImpedanceConfig> MicroService::GetImpedanceConfig() {
  auto reply = UnaryCall(*impl_->stubs.device, &Device::GetImpedancesConfig, hal::EmptyRequest());
  if (!reply) return std::unexpected(reply.error());
  return FromImpedancesConfig(*reply);
}

basekit::Result<void> MicroService::SetImpedanceConfig(const ImpedanceConfig& config) {
  return Done(*impl_->stubs.device, &Device::SetImpedancesConfig, ToImpedancesConfig(config));
}

basekit::Result<ImpedanceConfig> MicroService::CalibrateImpedance(const ImpedanceConfig& config) {
  // No deadline: the request stays open for as long as the daemon measures.
  auto reply = UnaryCall(*impl_->stubs.device, &Device::CalibrateImpedances, ToImpedancesConfig(config));
  if (!reply) return std::unexpected(reply.error());
  return FromImpedancesConfig(*reply);
}

}  // namespace serpiogate::micro
