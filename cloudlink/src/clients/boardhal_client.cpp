#include "clients/boardhal_client.h"

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "basekit/format.h"
#include "basekit/logger.h"
#include "basekit/process.h"
#include "basekit/reboot_guard.h"
#include "basekit/text.h"
#include "clients/deadlines.h"
#include "config/settings.h"
#include "rpc/call.h"
#include "rpc/dial.h"
#include "rpc/follower.h"
#include "sections/readers.h"
#include "service.grpc.pb.h"

namespace cloudlink {

namespace pb = ::serverProtoFiles;
using DspStub = pb::DspFunctions::Stub;
using DeviceStub = pb::DeviceFunctions::Stub;

struct BoardhalClient::Stubs {
  explicit Stubs(const std::shared_ptr<grpc::Channel>& channel)
      : dsp(pb::DspFunctions::NewStub(channel)), device(pb::DeviceFunctions::NewStub(channel)) {}
  std::unique_ptr<DspStub> dsp;
  std::unique_ptr<DeviceStub> device;
};

namespace {

pb::SingleParameterRequest Parameter(std::string value) {
  pb::SingleParameterRequest request;
  request.set_parameter(std::move(value));
  return request;
}

pb::SingleParameterRequest OnOff(bool on) { return Parameter(on ? "1" : "0"); }

// A meter at or below this level reads no signal.
constexpr std::int64_t kNoSignalLevel = -80;

// A decimal integer of the daemon's text, 0 when it is none.
std::int64_t IntOrZero(const std::string& text) { return basekit::ParseInt(text).value_or(0); }

basekit::Result<double> ParseFloat(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [next, error] = std::from_chars(text.data(), end, value);
  if (error == std::errc::result_out_of_range) {
    return basekit::Fail(basekit::Format("strconv.ParseFloat: parsing %q: value out of range", text));
  }
  if (text.empty() || error != std::errc() || next != end) {
    return basekit::Fail(basekit::Format("strconv.ParseFloat: parsing %q: invalid syntax", text));
  }
  return value;
}

// The 1-based channel of a key "CHL" and three digits: CHL010 is channel 10. 0 for anything else.
int ChannelOfKey(const std::string& key) {
  if (key.size() != 6) return 0;
  int channel = 0;
  for (std::size_t i = 3; i < 6; ++i) {
    if (key[i] < '0' || key[i] > '9') return 0;
    channel = channel * 10 + (key[i] - '0');
  }
  return channel;
}

}  // namespace

BoardhalClient::BoardhalClient(BoardhalOptions options, SettingsHandler& settings, SectionReaders& readers,
                               basekit::Logger& log)
    : options_(std::move(options)),
      settings_(settings),
      readers_(readers),
      log_(log),
      stubs_(std::make_unique<Stubs>(rpc::Dial(options_.address))) {
  // Without a channel count the rows stay empty and every reading is ignored. A channel starts at the
  // level of no signal: one that no meter reports must not show a signal it never had.
  const auto channels = static_cast<std::size_t>(std::max<std::int64_t>(0, readers_.GetNumberOfChannels().value_or(0)));
  signal_.assign(2, std::vector<std::int64_t>(channels, kNoSignalLevel));

  auto pass = [this](grpc::ClientContext* context) {
    auto reader = stubs_->dsp->GetAutosendData(context, pb::EmptyRequest());
    std::size_t messages = 0;
    pb::AutosendData data;
    while (reader->Read(&data)) {
      ++messages;
      OnAutosend(data.table(), data.channel(), data.value());
    }
    const grpc::Status status = reader->Finish();
    const rpc::StreamOutcome outcome = rpc::Classify(status, messages);
    if (outcome.kind == rpc::StreamOutcome::Kind::kEnded && !status.ok() &&
        status.error_code() != grpc::StatusCode::CANCELLED) {
      log_.Error("Cannot read autosend data : %+v", rpc::ToError(status));
    }
    return outcome;
  };
  autosend_ = std::make_unique<rpc::StreamFollower>(
      std::move(pass), rpc::FollowOptions{.name = "autosend data", .retry_delay = options_.autosend_retry,
                                          .log = nullptr, .clock = options_.clock});
  log_.Info("Built new Boardhal client");
}

BoardhalClient::~BoardhalClient() { StopAutosend(); }

void BoardhalClient::StopAutosend() {
  if (autosend_) autosend_->Stop();
}

void BoardhalClient::OnAutosend(const std::string& table, const std::string& channel, float value) {
  const std::string name = basekit::ToLower(table);
  const std::size_t row = name == "input" ? 0 : name == "output" ? 1 : 2;
  if (row == 2 || !std::isfinite(value)) return;
  const int index = ChannelOfKey(channel) - 1;
  // Truncated toward zero, within what any level can be.
  const auto level = static_cast<std::int64_t>(std::clamp(value, -1e6F, 1e6F));
  std::lock_guard lock(signal_mutex_);
  if (index < 0 || static_cast<std::size_t>(index) >= signal_[row].size()) return;
  signal_[row][index] = level;
}

std::vector<std::vector<std::int64_t>> BoardhalClient::GetSignal() const {
  std::vector<std::vector<std::int64_t>> signal;
  {
    std::lock_guard lock(signal_mutex_);
    signal = signal_;
  }
  for (auto& row : signal) {
    for (auto& entry : row) entry = entry > kNoSignalLevel ? 1 : 0;
  }
  return signal;
}

template <class Value, class Convert>
Reading<std::vector<Value>> BoardhalClient::PerChannel(bool temperature, Convert convert) {
  auto channels = readers_.GetNumberOfChannels();
  if (!channels) return {{}, channels.error()};
  std::vector<Value> values(static_cast<std::size_t>(std::max<std::int64_t>(0, *channels)), Value{});
  const auto method = temperature ? &DeviceStub::GetChannelTemperature : &DeviceStub::GetChannelProtection;
  for (std::size_t i = 0; i < values.size(); ++i) {
    pb::DoubleParameterRequest request;
    request.set_parameter1(std::to_string(i / 4));
    request.set_parameter2(std::to_string(i % 4));
    auto reply = rpc::Call(*stubs_->device, method, request, kCallDeadline);
    if (!reply) {
      log_.Error(temperature ? "Cannot get channel temperature : %+v" : "Cannot get channel protection : %+v",
                 reply.error());
      return {std::move(values), reply.error()};
    }
    values[i] = convert(reply->result());
  }
  return {std::move(values)};
}

Reading<std::vector<bool>> BoardhalClient::GetChannelProtections() {
  return PerChannel<bool>(false, [](const std::string& result) { return IntOrZero(result) != 0; });
}

Reading<std::vector<std::int64_t>> BoardhalClient::GetChannelTemperatures() {
  return PerChannel<std::int64_t>(true, IntOrZero);
}

basekit::Result<void> BoardhalClient::SetPower(bool on) {
  return rpc::Outcome(rpc::Call(*stubs_->device, &DeviceStub::Power, OnOff(on), kCallDeadline));
}

basekit::Result<bool> BoardhalClient::GetPower() {
  auto reply = rpc::Call(*stubs_->device, &DeviceStub::GetPower, pb::EmptyRequest(), kCallDeadline);
  if (!reply) {
    log_.Error("Cannot get power state : %+v", reply.error());
    return std::unexpected(reply.error());
  }
  return basekit::ParseBool(reply->result());
}

basekit::Result<bool> BoardhalClient::GetAES() {
  auto reply = rpc::Call(*stubs_->device, &DeviceStub::GetAes, pb::EmptyRequest(), kCallDeadline);
  if (!reply) {
    log_.Error("Cannot get AES state : %+v", reply.error());
    return std::unexpected(reply.error());
  }
  auto value = basekit::ParseInt(reply->result());
  if (!value) {
    log_.Error("Cannot parse %s into int : %+v", reply->result(), value.error());
    return std::unexpected(value.error());
  }
  return *value != 0;
}

basekit::Result<void> BoardhalClient::SetAES(bool on) {
  return rpc::Outcome(rpc::Call(*stubs_->device, &DeviceStub::SetAES, OnOff(on), kCallDeadline));
}

basekit::Result<bool> BoardhalClient::GetLedStatus() {
  auto reply = rpc::Call(*stubs_->device, &DeviceStub::GetLedStatus, pb::EmptyRequest(), kCallDeadline);
  if (!reply) {
    log_.Error("Cannot get LED status : %+v", reply.error());
    return std::unexpected(reply.error());
  }
  return reply->result() != "0";
}

basekit::Result<void> BoardhalClient::SetLedStatus(bool on) {
  return rpc::Outcome(rpc::Call(*stubs_->device, &DeviceStub::SetLedStatus, OnOff(on), kCallDeadline));
}

basekit::Result<std::int64_t> BoardhalClient::GetTemperatureThreshold() {
  auto reply = rpc::Call(*stubs_->device, &DeviceStub::GetTemperatureThreshold, pb::EmptyRequest(), kCallDeadline);
  if (!reply) {
    log_.Error("Cannot get temperature threshold : %+v", reply.error());
    return std::unexpected(reply.error());
  }
  auto value = basekit::ParseInt(reply->result());
  if (!value) log_.Error("Cannot cast temperature threshold into a number : %+v", value.error());
  return value;
}

basekit::Result<std::string> BoardhalClient::GetDSPValue(const std::string& section, int channel,
                                                         const std::string& block, const std::string& parameter) {
  pb::DSPGetRequest request;
  request.set_section(section);
  request.set_channel(basekit::ChannelKey(channel));
  request.set_block(block);
  request.set_parameter(parameter);
  auto reply = rpc::Call(*stubs_->dsp, &DspStub::GetValue, request, kCallDeadline);
  if (!reply) {
    log_.Error("Cannot get DSP value : %+v", reply.error());
    return std::unexpected(reply.error());
  }
  return reply->result();
}

basekit::Result<void> BoardhalClient::SetDSPValue(const std::string& section, const std::string& channel,
                                                  const std::string& block, const std::string& parameter,
                                                  const std::string& value) {
  pb::DSPSetRequest request;
  request.set_section(section);
  request.set_channel(channel);
  request.set_block(block);
  request.set_parameter(parameter);
  request.set_value(value);
  return rpc::Outcome(rpc::Call(*stubs_->dsp, &DspStub::SetValue, request, kCallDeadline));
}

basekit::Result<std::vector<StateOutputConfiguration>> BoardhalClient::GetOutputConfiguration() {
  auto channels = readers_.GetNumberOfChannels();
  if (!channels) {
    log_.Error("Cannot get number of channels : %+v", channels.error());
    return std::unexpected(channels.error());
  }
  auto reply = rpc::Call(*stubs_->dsp, &DspStub::GetOutputConfiguration, pb::EmptyRequest(), kCallDeadline);
  if (!reply) {
    log_.Error("Cannot get output configuration : %+v", reply.error());
    return std::unexpected(reply.error());
  }
  std::vector<StateOutputConfiguration> entries;
  for (const pb::OutConfMessage& conf : reply->conf()) {
    if (static_cast<std::int64_t>(entries.size()) >= *channels) break;
    entries.push_back({.speaker = conf.preset(),
                       .speakerGUID = IntOrZero(conf.guid()),
                       .speakerQuantity = IntOrZero(conf.qty()),
                       .match = conf.match(),
                       .matchGUID = IntOrZero(conf.matchguid()),
                       .matchQuantity = IntOrZero(conf.matchqty())});
  }
  return entries;
}

namespace {

// The position of the last preset named `name`, or -1.
int LastNamed(const std::vector<StateFactoryPreset>& presets, const std::string& name) {
  for (int i = static_cast<int>(presets.size()) - 1; i >= 0; --i) {
    if (presets[i].name == name) return i;
  }
  return -1;
}

}  // namespace

basekit::Result<void> BoardhalClient::WriteAndApplyOutputConfiguration(int channel, const std::string& speaker,
                                                                       std::int64_t quantity,
                                                                       const std::string& match) {
  auto presets = GetFactoryPresets();
  if (!presets) {
    log_.Error("Cannot get preset list : %+v", presets.error());
    return std::unexpected(presets.error());
  }
  const int speaker_at = LastNamed(*presets, speaker);
  const int match_at = LastNamed(*presets, match);
  for (const auto& [at, name] : {std::pair{speaker_at, speaker}, std::pair{match_at, match}}) {
    if (at < 0) {
      log_.Error("Cannot find preset with name %s", name);
      return basekit::Fail(basekit::Format("cannot find preset with name %s", name));
    }
  }
  log_.Debug("Speaker preset : %d", speaker_at);
  log_.Debug("Match preset : %d", match_at);
  const StateFactoryPreset& chosen = (*presets)[speaker_at];
  const StateFactoryPreset& matched = (*presets)[match_at];

  pb::OutConfMessage conf;
  conf.set_channel(basekit::ChannelKey(channel));
  conf.set_preset(chosen.name);
  conf.set_qty(std::to_string(quantity));
  conf.set_match(matched.name);
  conf.set_matchqty("1");
  conf.set_matchguid(std::to_string(matched.guid));
  conf.set_guid(std::to_string(chosen.guid));
  conf.set_balancing("false");
  conf.set_speakerimpedance(std::to_string(chosen.impedance));
  if (auto stored = rpc::Call(*stubs_->dsp, &DspStub::SetOutConfOnChannel, conf, kCallDeadline); !stored) {
    log_.Error("Cannot write output configuration for channel %d : %+v", channel, stored.error());
    return std::unexpected(stored.error());
  }
  auto applied = rpc::Call(*stubs_->dsp, &DspStub::ApplyOutputConfigurationOnChannel, Parameter(std::to_string(channel)),
                           kCallDeadline);
  if (!applied) {
    log_.Error("Cannot apply output configuration to channel %d : %+v", channel, applied.error());
    return std::unexpected(applied.error());
  }
  return {};
}

basekit::Result<std::vector<StateFactoryPreset>> BoardhalClient::GetFactoryPresets() {
  auto list = rpc::Call(*stubs_->dsp, &DspStub::ListFactoryPresetMetadata, pb::EmptyRequest(), kCallDeadline);
  if (!list) {
    log_.Error("Cannot get factory preset list : %+v", list.error());
    return std::unexpected(list.error());
  }
  std::vector<StateFactoryPreset> presets;
  for (const pb::PresetMetadata& metadata : list->data()) {
    StateFactoryPreset preset{.name = metadata.header().name(), .guid = metadata.header().guid()};
    const auto request = Parameter(std::to_string(preset.guid));
    if (auto quantity = rpc::Call(*stubs_->dsp, &DspStub::CalculateMaxQuantity, request, kCallDeadline); !quantity) {
      log_.Error("Cannot compute max quantity for preset %s : %+v", preset.name, quantity.error());
    } else if (auto number = basekit::ParseInt(quantity->result()); !number) {
      log_.Error("Cannot cast max quantity (%s) for preset %s into int : %+v", quantity->result(), preset.name,
                 number.error());
    } else {
      preset.maxQuantity = *number;
    }
    preset.impedance = 4;
    if (auto impedance = rpc::Call(*stubs_->dsp, &DspStub::CalculateImpedance, request, kCallDeadline); !impedance) {
      log_.Error("Cannot compute impedance for preset %s : %+v", preset.name, impedance.error());
    } else if (auto number = basekit::ParseInt(impedance->result()); !number) {
      log_.Error("Cannot cast impedance (%s) for preset %s into int : %+v", impedance->result(), preset.name,
                 number.error());
    } else {
      preset.impedance = *number;
    }
    presets.push_back(std::move(preset));
  }
  return presets;
}

Reading<std::vector<std::vector<bool>>> BoardhalClient::GetRouting() {
  auto channels = readers_.GetNumberOfChannels();
  if (!channels) {
    log_.Error("Cannot get number of channels : %+v", channels.error());
    return {std::vector<std::vector<bool>>(4, std::vector<bool>(4, false)), channels.error()};
  }
  const auto n = static_cast<int>(std::max<std::int64_t>(0, *channels));
  std::vector<std::vector<bool>> matrix(n, std::vector<bool>(n, false));
  for (int row = 1; row <= n; ++row) {
    for (int column = 1; column <= n; ++column) {
      auto value = GetDSPValue("MATRIX", row, "MUTE0" + std::to_string(column), "ON_OFF");
      // A point that cannot be read, or reads as no number, counts as unmuted.
      matrix[row - 1][column - 1] = IntOrZero(value.value_or("0")) == 0;
    }
  }
  return {std::move(matrix)};
}

basekit::Result<std::string> BoardhalClient::Scheme() {
  auto reply = rpc::Call(*stubs_->dsp, &DspStub::GetScheme, pb::EmptyRequest(), kCallDeadline);
  if (!reply) return std::unexpected(reply.error());
  return reply->result();
}

namespace {

// The scheme's structure.<section>, or nullptr.
const nlohmann::json* SectionOf(const nlohmann::json& scheme, const std::string& section) {
  if (!scheme.is_object()) return nullptr;
  auto structure = scheme.find("structure");
  if (structure == scheme.end() || !structure->is_object()) return nullptr;
  auto found = structure->find(section);
  return found == structure->end() ? nullptr : &*found;
}

}  // namespace

basekit::Result<std::vector<std::string>> BoardhalClient::GetVolumeSections() {
  auto scheme = Scheme();
  if (!scheme) {
    log_.Error("Cannot get volume sections : %+v", scheme.error());
    return std::unexpected(scheme.error());
  }
  const auto parsed = nlohmann::json::parse(*scheme, nullptr, false);
  std::vector<std::string> sections;
  for (const char* name : {"INPATCH", "INPUT", "OUTPUT"}) {
    const nlohmann::json* section = SectionOf(parsed, name);
    if (section == nullptr || !section->is_object()) continue;
    auto first = section->find("CHL001");
    if (first != section->end() && first->is_object() && first->contains("VOLUME01")) sections.emplace_back(name);
  }
  return sections;
}

Reading<std::int64_t> BoardhalClient::GetChannelsPerSection(const std::string& section) {
  const std::int64_t amplifier_channels = readers_.GetNumberOfChannels().value_or(0);
  auto scheme = Scheme();
  if (!scheme) {
    log_.Error("Cannot get DSP scheme : %+v", scheme.error());
    return {amplifier_channels, scheme.error()};
  }
  const auto parsed = nlohmann::json::parse(*scheme, nullptr, false);
  const std::string name = basekit::ToUpper(section);
  const nlohmann::json* found = SectionOf(parsed, name);
  if (found == nullptr || !found->is_object()) {
    log_.Error("Cannot parse section %s : %+v", name, basekit::Error());
    return {amplifier_channels};
  }
  std::int64_t count = 0;
  for (const auto& [key, value] : found->items()) {
    if (key.starts_with("CHL")) ++count;
  }
  if (count > 0) return {count};
  log_.Error("0 is not a valid number of channels");
  return {amplifier_channels, basekit::Error("0 is not a valid number of channels")};
}

std::vector<double> BoardhalClient::GetVolumes(const std::string& section) {
  const auto channels = static_cast<int>(std::max<std::int64_t>(0, GetChannelsPerSection(section).value));
  std::vector<double> volumes(channels, 0.0);
  for (int channel = 1; channel <= channels; ++channel) {
    auto text = GetDSPValue(section, channel, "VOLUME01", "GAIN");
    if (!text) {
      log_.Error("Cannot get volume for section %s and channel %d : %+v", section, channel, text.error());
      continue;
    }
    auto gain = ParseFloat(*text);
    if (!gain) {
      log_.Error("Cannot cast volume \"%s\" into int for section %s and channel %d : %+v", *text, section, channel,
                 gain.error());
      continue;
    }
    volumes[channel - 1] = *gain;
  }
  return volumes;
}

basekit::Result<void> BoardhalClient::SetVolumes(const std::string& section, const std::vector<double>& volumes) {
  basekit::Result<void> last;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    auto written = SetDSPValue(section, basekit::ChannelKey(static_cast<int>(i + 1)), "VOLUME01", "GAIN",
                               basekit::Format("%f", volumes[i]));
    if (!written) {
      log_.Error("Cannot set volume %f for section %s : %+v", volumes[i], section, written.error());
      last = written;
    }
  }
  return last;
}

VolumeSpecs BoardhalClient::GetVolumeSpecs() {
  return VolumeSpecs{.Min = -80, .Max = 12, .Step = 0.5, .Sections = GetVolumeSections().value_or(std::vector<std::string>{})};
}

basekit::Result<void> BoardhalClient::RebootDevice() {
  if (auto flagged = settings_.UpdateRebootInProgress(true); !flagged) {
    log_.Error("Cannot write configuration : %+v", flagged.error());
    return flagged;
  }
  basekit::Result<void> rebooted = basekit::RebootProgramAllowed(options_.reboot_program);
  if (rebooted) {
    auto run = basekit::Run({options_.reboot_program});
    rebooted = run ? run->Status() : basekit::Result<void>(std::unexpected(run.error()));
  }
  if (rebooted) return {};
  log_.Error("Cannot reboot device : %+v", rebooted.error());
  // No reboot follows: the flag would make the next start report a reboot that never happened.
  if (auto cleared = settings_.UpdateRebootInProgress(false); !cleared) {
    log_.Error("Cannot write configuration : %+v", cleared.error());
  }
  return rebooted;
}

}  // namespace cloudlink
