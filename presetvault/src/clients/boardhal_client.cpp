/*
 * Talks to the hardware daemon over gRPC, turning C++ values into request messages and replies,
 * several of them plain text, back into values. Each rpc goes through Call with a stub taken from
 * connection_.Refreshed() at that moment, so no method holds on to a stub between calls. Readers
 * return a Defaulted, a usable fallback together with the error; writers return a Result without a
 * value, mostly by way of Outcome. WriteGroup and SetPBTL check their arguments before they touch
 * the connection. The only state the methods share is the logger and the connection.
 */
#include "clients/boardhal_client.h"

#include <grpcpp/grpcpp.h>

#include <cstdint>

#include "basekit/logger.h"
#include "basekit/text.h"
#include "clients/call.h"
#include "service.grpc.pb.h"

namespace presetvault {

namespace pb = ::serverProtoFiles;
using DspStub = pb::DspFunctions::Stub;
using DeviceStub = pb::DeviceFunctions::Stub;

// The two service stubs over one shared channel. The type is only declared in the header, which
// keeps the gRPC headers out of the files that include it.
struct BoardhalClient::Stubs {
  explicit Stubs(std::shared_ptr<grpc::Channel> over)
      : channel(std::move(over)),
        dsp(pb::DspFunctions::NewStub(channel)),
        device(pb::DeviceFunctions::NewStub(channel)) {}
  // Must stay the first member: members are initialised in declaration order, and both stubs are
  // made from this one after `over` has been moved from.
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<pb::DspFunctions::Stub> dsp;
  std::unique_ptr<pb::DeviceFunctions::Stub> device;
};

namespace {

// The fallback of GetNumberOfChannels. Its log messages spell out the 4, so change them together.
constexpr int kDefaultChannels = 4;
// How many channels GetChannelsPBTLState asks for, whatever GetNumberOfChannels reports.
constexpr int kPBTLChannels = 8;
// The length WriteGroup demands of every list in a group, and of each filter map inside it.
constexpr std::size_t kGroupEntries = 8;

// A decimal integer reply that must fit the int the callers keep.
basekit::Result<int> ParseInt32(const std::string& text) {
  auto number = basekit::ParseInt(text);
  if (!number) return std::unexpected(number.error());
  // Tested before the cast, which would change the value without a sign: 2147483648, one above
  // INT32_MAX, would turn into -2147483648. Here it becomes an error that quotes the text.
  if (*number < INT32_MIN || *number > INT32_MAX) {
    return basekit::Fail(basekit::Format("strconv.Atoi: parsing %q: value out of range", text));
  }
  return static_cast<int>(*number);
}

}  // namespace

// The logger is kept by reference and also handed to the connection, so it must outlive the
// client.
BoardhalClient::BoardhalClient(std::string address, basekit::Logger& log)
    : log_(log), connection_(std::move(address), basekit::LogLevel::kInfo, log) {}

// Defaulted here and not in the header because Stubs is a complete type only in this file.
BoardhalClient::~BoardhalClient() = default;

// Wanted for the refresh alone; the stubs it yields are dropped.
void BoardhalClient::RefreshConnection() { connection_.Refreshed(); }

// The scheme text is passed on without being parsed. An empty string can be the fallback or a real
// reply, so the error is what tells them apart.
Defaulted<std::string> BoardhalClient::GetDSPScheme() {
  auto reply = Call(*connection_.Refreshed()->dsp, &DspStub::GetValorizedDspScheme, pb::EmptyRequest());
  if (!reply) {
    log_.Error("Cannot get DSP scheme : %+v", reply.error());
    return {"", reply.error()};
  }
  return {reply->result()};
}

// Two steps can fail, the call and the reading of the model text, and both give -1 with their own
// error. A model of "12" gives 12; "abc" gives -1.
Defaulted<int> BoardhalClient::GetModelID() {
  auto reply = Call(*connection_.Refreshed()->device, &DeviceStub::GetDeviceInfo, pb::EmptyRequest());
  if (!reply) {
    log_.Error("Cannot obtain model ID : %+v", reply.error());
    return {-1, reply.error()};
  }
  auto model = ParseInt32(reply->model());
  if (!model) {
    log_.Error("Cannot cast model ID %s to integer : %+v", reply->model(), model.error());
    return {-1, model.error()};
  }
  return {*model};
}

// Succeeds only if the rpc goes through and its reply text reads as true. A reply that reads as
// false and one that is no truth value both end in the same message, with a different reason.
basekit::Result<void> BoardhalClient::WriteAudioSection(const std::string& section, const std::string& content) {
  pb::DoubleParameterRequest request;
  request.set_parameter1(section);
  request.set_parameter2(content);
  auto reply = Call(*connection_.Refreshed()->dsp, &DspStub::ApplySectionOnDsp, request);
  if (!reply) {
    log_.Error("Cannot apply preset section to %s : %+v", section, reply.error());
    return basekit::Fail(reply.error());
  }
  auto ok = basekit::ParseBool(reply->result());
  // Both tests are needed: ok says that the text parsed, *ok that it meant true. A reply of
  // "false" passes the first and fails the second.
  if (ok && *ok) return {};
  // The reason the reply did not read as true: the parse error, or <nil> for a plain false.
  const std::string reason = ok ? "<nil>" : ok.error().Text();
  log_.Error("Response from dspService call is not OK : %+v", reason);
  return basekit::Fail(basekit::Format("response from dspService call is not OK : %+v", reason));
}

void BoardhalClient::WriteAudioSectionWithoutErrorsChecks(const std::string& section, const std::string& content) {
  pb::DoubleParameterRequest request;
  request.set_parameter1(section);
  request.set_parameter2(content);
  (void)Call(*connection_.Refreshed()->dsp, &DspStub::ApplySectionOnDspNoErrorCheck, request);
}

// Checks every length first, then copies the group into one message and sends it with a single
// call, so a malformed group never reaches the daemon in part. Each failed check reports the
// length it found.
basekit::Result<void> BoardhalClient::WriteGroup(int slot, const confsections::SingleGroup& group) {
  if (group.Channels.size() != kGroupEntries) {
    return basekit::Fail(basekit::Format("malformed group : invalid channels length %d", group.Channels.size()));
  }
  // The entries of each map are checked before the number of maps, and both failures use the same
  // words. With 7 maps of which one has 5 entries, the error therefore says 5, not 7.
  for (const auto& map : group.Filters) {
    if (map.size() != kGroupEntries) {
      return basekit::Fail(basekit::Format("malformed group : invalid filter map length %d", map.size()));
    }
  }
  if (group.Filters.size() != kGroupEntries) {
    return basekit::Fail(basekit::Format("malformed group : invalid filter map length %d", group.Filters.size()));
  }
  if (group.FiltersParameters.size() != kGroupEntries) {
    return basekit::Fail(
        basekit::Format("malformed group : invalid filter parameters length %d", group.FiltersParameters.size()));
  }
  if (group.Polarity.size() != kGroupEntries) {
    return basekit::Fail(basekit::Format("malformed group : invalid polarity length %d", group.Polarity.size()));
  }
  if (group.Mute.size() != kGroupEntries) {
    return basekit::Fail(basekit::Format("malformed group : invalid mute length %d", group.Mute.size()));
  }

  pb::GroupSlotRequest request;
  // The target slot travels beside the group. group.Id is sent as it stands and is not compared
  // with the slot.
  request.set_slot(slot);
  pb::SingleGroup* out = request.mutable_group();
  out->set_id(group.Id);
  out->set_name(group.Name);
  out->set_volume(group.Volume);
  out->set_delay(group.Delay);
  out->set_type(group.Type);
  out->set_version(group.Version);
  out->mutable_channels()->Add(group.Channels.begin(), group.Channels.end());
  out->mutable_mute()->Add(group.Mute.begin(), group.Mute.end());
  out->mutable_polarity()->Add(group.Polarity.begin(), group.Polarity.end());
  // A protobuf field cannot be a list of lists, so each map gets a message of its own. Maps and
  // entries are added in order, which keeps their positions.
  for (const auto& map : group.Filters) out->add_filters()->mutable_filters()->Add(map.begin(), map.end());
  for (const confsections::FilterBlock& block : group.FiltersParameters) {
    pb::FilterBlock* filter = out->add_filtersparameters();
    filter->set_freq(block.Freq);
    filter->set_boost(block.Boost);
    filter->set_q(block.Q);
    filter->set_type(block.Type);
    filter->set_bypass(block.Bypass);
  }

  auto reply = Call(*connection_.Refreshed()->device, &DeviceStub::WriteGroupBySlot, request);
  // Logging does not use up the failure: Outcome still hands it to the caller.
  if (!reply) log_.Error("Cannot write requested group %d : %+v", slot, reply.error());
  return Outcome(reply);
}

// Sends the settings of one channel as given, with no check of its own. Applying is a separate
// call, ApplyOutputConfiguration, which this method does not make.
basekit::Result<void> BoardhalClient::WriteOutputConfiguration(
    const std::string& channel, const confsections::OutputConfigurationStruct& configuration) {
  pb::OutConfMessage request;
  request.set_channel(channel);
  request.set_preset(configuration.Preset);
  request.set_qty(configuration.Qty);
  request.set_match(configuration.Match);
  request.set_matchqty(configuration.MatchQty);
  request.set_matchguid(configuration.MatchGUID);
  request.set_guid(configuration.GUID);
  request.set_balancing(configuration.Balancing);
  request.set_speakerimpedance(configuration.SpeakerImpedance);
  request.set_multi(configuration.Multi);
  request.set_disabled(configuration.Disabled);
  request.set_state(configuration.State);

  auto reply = Call(*connection_.Refreshed()->dsp, &DspStub::SetOutConfOnChannel, request);
  if (!reply) log_.Error("Cannot write output configuration on channel %s : %+v", channel, reply.error());
  return Outcome(reply);
}

// The request is empty, so it cannot be limited to one channel.
basekit::Result<void> BoardhalClient::ApplyOutputConfiguration() {
  auto reply = Call(*connection_.Refreshed()->dsp, &DspStub::ApplyOutputConfiguration, pb::EmptyRequest());
  if (!reply) log_.Error("Cannot apply output configuration : %+v", reply.error());
  return Outcome(reply);
}

// false can mean that the mode is off, that the call failed or that the reply did not parse; only
// the error separates these.
Defaulted<bool> BoardhalClient::GetAES() {
  auto reply = Call(*connection_.Refreshed()->device, &DeviceStub::GetAes, pb::EmptyRequest());
  if (!reply) {
    log_.Error("Cannot read AES status : %+v", reply.error());
    return {false, reply.error()};
  }
  auto on = basekit::ParseBool(reply->result());
  if (!on) {
    log_.Error("Cannot parse response \"%s\" into boolean : %+v", reply->result(), on.error());
    return {false, on.error()};
  }
  return {*on};
}

basekit::Result<void> BoardhalClient::SetAES(bool on) {
  pb::SingleParameterRequest request;
  // The request carries text, so the switch goes out as "1" or "0".
  request.set_parameter(on ? "1" : "0");
  auto reply = Call(*connection_.Refreshed()->device, &DeviceStub::SetAES, request);
  if (!reply) log_.Error("Cannot set AES status : %+v", reply.error());
  return Outcome(reply);
}

// The fallback is the same name as for editor 0, so a caller that must know whether the daemon
// really answered has to look at the error.
Defaulted<std::string> BoardhalClient::GetLastEditor() {
  auto reply = Call(*connection_.Refreshed()->device, &DeviceStub::GetLastEditorFlag, pb::EmptyRequest());
  if (!reply) {
    log_.Error("Cannot get last editor name : %+v", reply.error());
    return {"SERPIO", reply.error()};
  }
  // Switching on the plain number lets values without a name here through: an editor of 7 comes
  // back as "7", with no error.
  switch (static_cast<int>(reply->lasteditor())) {
    case 0:
      return {"SERPIO"};
    case 1:
      return {"TALMORA"};
    default:
      return {std::to_string(static_cast<int>(reply->lasteditor()))};
  }
}

// Falls back to 4 both when the call fails and when the reply is no integer that fits an int. A
// reply that does fit is returned as it is, without comparison to an expected count.
Defaulted<int> BoardhalClient::GetNumberOfChannels() {
  auto reply = Call(*connection_.Refreshed()->dsp, &DspStub::GetNumberOfChannels, pb::EmptyRequest());
  if (!reply) {
    log_.Error("Cannot get number of channels, defaulting to 4 : %+v", reply.error());
    return {kDefaultChannels, reply.error()};
  }
  auto channels = ParseInt32(reply->result());
  if (!channels) {
    log_.Error("Cannot cast number of channels %s into an integer, defaulting to 4 : %+v", reply->result(),
               channels.error());
    return {kDefaultChannels, channels.error()};
  }
  return {*channels};
}

// tapsnumber comes from the filter's TapsNumber and is not counted from Taps, so the caller keeps
// the two in step. A failure is returned with no log line of this method's own.
basekit::Result<void> BoardhalClient::SetFIR(int slot, const confsections::FirFilter& filter) {
  pb::FirMessage request;
  request.set_name(filter.Name);
  request.set_tapsnumber(filter.TapsNumber);
  request.mutable_taps()->Add(filter.Taps.begin(), filter.Taps.end());
  request.set_slot(slot);
  // Set for every filter; callers have no way to choose it.
  request.set_reverse(true);
  return Outcome(Call(*connection_.Refreshed()->dsp, &DspStub::ProgDataFir, request));
}

Defaulted<std::vector<pb::PresetMetadata>> BoardhalClient::ListFactoryPresets() {
  auto reply = Call(*connection_.Refreshed()->dsp, &DspStub::ListFactoryPresetMetadata, pb::EmptyRequest());
  if (!reply) {
    log_.Error("Cannot get the list of factory presets header/attribute : %+v", reply.error());
    return {{}, reply.error()};
  }
  // Copies the messages out, since the reply that owns them ends with this method.
  return {std::vector<pb::PresetMetadata>(reply->data().begin(), reply->data().end())};
}

// The GUID is sent as decimal text, so 1000 goes out as "1000".
basekit::Result<void> BoardhalClient::DeleteFactoryPreset(int guid) {
  pb::SingleParameterRequest request;
  request.set_parameter(std::to_string(guid));
  auto reply = Call(*connection_.Refreshed()->dsp, &DspStub::DeleteFactoryPreset, request);
  if (!reply) log_.Error("Cannot delete factory preset with GUID %d : %+v", guid, reply.error());
  return Outcome(reply);
}

// Makes one call per channel and carries on after a failure. If channels 2 and 5 fail, their
// entries stay 0, the other six hold what was read, and the error is that of channel 5. An error
// therefore does not mean that the whole list is useless.
Defaulted<std::vector<int>> BoardhalClient::GetChannelsPBTLState() {
  Defaulted<std::vector<int>> modes{std::vector<int>(kPBTLChannels, 0)};
  for (int channel = 0; channel < kPBTLChannels; ++channel) {
    pb::SingleParameterRequest request;
    request.set_parameter(std::to_string(channel));
    auto reply = Call(*connection_.Refreshed()->device, &DeviceStub::GetChannelMode, request);
    if (!reply) {
      // Requests count channels from 0 and log lines from 1, so a failure at index 0 is reported
      // as channel 1.
      log_.Warning("Cannot read PBTL state for channel %d : %+v", channel + 1, reply.error());
      modes.error = reply.error();
      continue;
    }
    auto mode = ParseInt32(reply->result());
    if (!mode) {
      log_.Warning("Cannot parse PBTL state for channel %d : %+v", channel + 1, mode.error());
      modes.error = mode.error();
      continue;
    }
    modes.value[static_cast<std::size_t>(channel)] = *mode;
  }
  return modes;
}

// Only the mode is checked here; the channel goes to the daemon as given. SetPBTL(3, 2) sends "3"
// and "2", and a failure is logged as channel 4.
basekit::Result<void> BoardhalClient::SetPBTL(int channel, int mode) {
  if (mode < 0 || mode > 2) return basekit::Fail(basekit::Format("channel mode %d is not valid", mode));
  pb::DoubleParameterRequest request;
  request.set_parameter1(std::to_string(channel));
  request.set_parameter2(std::to_string(mode));
  auto reply = Call(*connection_.Refreshed()->device, &DeviceStub::SetChannelMode, request);
  if (!reply) log_.Error("Cannot set channel %d in mode %d : %+v", channel + 1, mode, reply.error());
  return Outcome(reply);
}

std::unique_ptr<BoardhalClient> NewBoardhalClient(std::string address, basekit::Logger& log) {
  auto client = std::make_unique<BoardhalClient>(std::move(address), log);
  log.Info("Built new Boardhal client");
  return client;
}

}  // namespace presetvault
