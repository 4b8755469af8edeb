// DeviceFunctions: the microcontroller side of the hardware daemon: identity, power, channel state,
// board settings, groups, the last editor, the status streams and the impedance monitor.

#include <algorithm>
#include <chrono>

#include "basekit/format.h"
#include "basekit/logger.h"
#include "basekit/text.h"
#include "core.h"
#include "rpc/status.h"
#include "service.grpc.pb.h"
#include "services.h"

namespace simhal::internal {

namespace {

namespace hal = ::serverProtoFiles;

template <class T>
grpc::Status Done(const basekit::Result<T>& result) {
  return result ? grpc::Status::OK : rpc::Unknown(result.error());
}

grpc::Status Done(const basekit::Error& error) { return rpc::Unknown(error); }

// The largest group slot, so that a wild slot number cannot grow the table without end.
constexpr int kMaxGroupSlot = 63;

class DeviceService final : public hal::DeviceFunctions::Service {
 public:
  explicit DeviceService(Core& core) : core_(core) {}

  // ---- Identity and power ---------------------------------------------------------------------

  grpc::Status GetDeviceInfo(grpc::ServerContext* context, const hal::EmptyRequest* request,
                             hal::DeviceInfoResponse* reply) override {
    return core_.Serve("GetDeviceInfo", context, *request, [&] {
      *reply = state().info;
      return grpc::Status::OK;
    });
  }

  grpc::Status Reset(grpc::ServerContext* context, const hal::EmptyRequest* request, hal::GenericResponse*) override {
    return Accept("Reset", context, *request);
  }

  grpc::Status Power(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                     hal::GenericResponse* reply) override {
    return core_.Serve("Power", context, *request, [&] {
      auto on = ParseInteger(request->parameter());
      if (!on) return Done(on.error());
      state().power = *on != 0;
      // The microcontroller reports its power state after every power command, changed or not.
      core_.AnnouncePower();
      Answer(reply, "bool", state().power ? "true" : "false");
      return grpc::Status::OK;
    });
  }

  grpc::Status GetPower(grpc::ServerContext* context, const hal::EmptyRequest* request,
                        hal::GenericResponse* reply) override {
    return core_.Serve("GetPower", context, *request, [&] {
      Answer(reply, "bool", state().power ? "true" : "false");
      return grpc::Status::OK;
    });
  }

  grpc::Status SetModel(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                        hal::GenericResponse*) override {
    return core_.Serve("SetModel", context, *request, [&] {
      auto model = ParseInteger(request->parameter());
      if (model) state().info.set_model(basekit::Format("%d", *model));
      return Done(model);
    });
  }

  grpc::Status SetSerialNumber(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                               hal::GenericResponse*) override {
    return core_.Serve("SetSerialNumber", context, *request, [&] {
      state().info.set_serialnumber(request->parameter());
      return grpc::Status::OK;
    });
  }

  grpc::Status EraseEeprom(grpc::ServerContext* context, const hal::EmptyRequest* request,
                           hal::GenericResponse*) override {
    return Accept("EraseEeprom", context, *request);
  }

  grpc::Status GetHardwareStatus(grpc::ServerContext* context, const hal::EmptyRequest* request,
                                 hal::HardwareStatus* reply) override {
    return core_.Serve("GetHardwareStatus", context, *request, [&] {
      *reply = state().hardware;
      return grpc::Status::OK;
    });
  }

  grpc::Status SetHostname(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                           hal::GenericResponse*) override {
    return core_.Serve("SetHostname", context, *request, [&] {
      state().hostname = request->parameter();
      return grpc::Status::OK;
    });
  }

  grpc::Status SendOSReady(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                           hal::GenericResponse*) override {
    return core_.Serve("SendOSReady", context, *request, [&] {
      state().os_ready = request->parameter();
      return grpc::Status::OK;
    });
  }

  // ---- Channel state --------------------------------------------------------------------------

  grpc::Status GetChannelTemperature(grpc::ServerContext* context, const hal::DoubleParameterRequest* request,
                                     hal::GenericResponse* reply) override {
    return core_.Serve("GetChannelTemperature", context, *request, [&] {
      auto channel = ModuleChannel(*request);
      if (!channel) return Done(channel.error());
      Answer(reply, "int", basekit::Format("%d", (*channel)->temperature));
      return grpc::Status::OK;
    });
  }

  grpc::Status GetChannelProtection(grpc::ServerContext* context, const hal::DoubleParameterRequest* request,
                                    hal::GenericResponse* reply) override {
    return core_.Serve("GetChannelProtection", context, *request, [&] {
      auto channel = ModuleChannel(*request);
      if (!channel) return Done(channel.error());
      Answer(reply, "int", (*channel)->protection ? "1" : "0");
      return grpc::Status::OK;
    });
  }

  grpc::Status GetChannelMode(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                              hal::GenericResponse* reply) override {
    return core_.Serve("GetChannelMode", context, *request, [&] {
      auto channel = Channel(request->parameter());
      if (!channel) return Done(channel.error());
      Answer(reply, "int", basekit::Format("%d", (*channel)->mode));
      return grpc::Status::OK;
    });
  }

  grpc::Status SetChannelMode(grpc::ServerContext* context, const hal::DoubleParameterRequest* request,
                              hal::GenericResponse*) override {
    return core_.Serve("SetChannelMode", context, *request, [&] {
      auto channel = Channel(request->parameter1());
      if (!channel) return Done(channel.error());
      auto mode = ParseInteger(request->parameter2());
      if (!mode) return Done(mode.error());
      if (*mode < 0 || *mode > 2) return Done(basekit::Error(basekit::Format("channel mode %d is not valid", *mode)));
      (*channel)->mode = *mode;
      return grpc::Status::OK;
    });
  }

  grpc::Status GetTemperatureThreshold(grpc::ServerContext* context, const hal::EmptyRequest* request,
                                       hal::GenericResponse* reply) override {
    return core_.Serve("GetTemperatureThreshold", context, *request, [&] {
      Answer(reply, "int", basekit::Format("%d", state().temperature_threshold));
      return grpc::Status::OK;
    });
  }

  grpc::Status SetTemperatureThreshold(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                                       hal::GenericResponse*) override {
    return core_.Serve("SetTemperatureThreshold", context, *request, [&] {
      auto threshold = ParseInteger(request->parameter());
      if (threshold) state().temperature_threshold = *threshold;
      return Done(threshold);
    });
  }

  grpc::Status SetAttenuation(grpc::ServerContext* context, const hal::DoubleParameterRequest* request,
                              hal::GenericResponse*) override {
    return core_.Serve("SetAttenuation", context, *request, [&] {
      auto channel = Channel(request->parameter1());
      if (!channel) return Done(channel.error());
      auto attenuation = ParseInteger(request->parameter2());
      if (attenuation) (*channel)->attenuation = *attenuation;
      return Done(attenuation);
    });
  }

  grpc::Status GetAttenuation(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                              hal::GenericResponse* reply) override {
    return core_.Serve("GetAttenuation", context, *request, [&] {
      auto channel = Channel(request->parameter());
      if (!channel) return Done(channel.error());
      Answer(reply, "int", basekit::Format("%d", (*channel)->attenuation));
      return grpc::Status::OK;
    });
  }

  grpc::Status GetADCChannel(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                             hal::GenericResponse* reply) override {
    return core_.Serve("GetADCChannel", context, *request, [&] {
      auto channel = ParseInteger(request->parameter());
      if (!channel) return Done(channel.error());
      Answer(reply, "int", "0");  // the simulated converters read no signal
      return grpc::Status::OK;
    });
  }

  // ---- Board settings -------------------------------------------------------------------------

  grpc::Status SetAES(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                      hal::GenericResponse*) override {
    return core_.Serve("SetAES", context, *request, [&] {
      auto mode = ParseInteger(request->parameter());
      if (!mode) return Done(mode.error());
      if (*mode < 0 || *mode > 3) return Done(basekit::Error(basekit::Format("unsupported aes mode : %d", *mode)));
      state().aes = *mode;
      return grpc::Status::OK;
    });
  }

  grpc::Status GetAes(grpc::ServerContext* context, const hal::EmptyRequest* request,
                      hal::GenericResponse* reply) override {
    return core_.Serve("GetAes", context, *request, [&] {
      Answer(reply, "int", state().aes != 0 ? "1" : "0");
      return grpc::Status::OK;
    });
  }

  grpc::Status SetLedStatus(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                            hal::GenericResponse*) override {
    return core_.Serve("SetLedStatus", context, *request, [&] {
      auto on = ParseInteger(request->parameter());
      if (on) state().led = *on != 0;
      return Done(on);
    });
  }

  grpc::Status GetLedStatus(grpc::ServerContext* context, const hal::EmptyRequest* request,
                            hal::GenericResponse* reply) override {
    return core_.Serve("GetLedStatus", context, *request, [&] {
      Answer(reply, "int", state().led ? "1" : "0");
      return grpc::Status::OK;
    });
  }

  grpc::Status GetBoardID(grpc::ServerContext* context, const hal::EmptyRequest* request,
                          hal::GenericResponse* reply) override {
    return core_.Serve("GetBoardID", context, *request, [&] {
      Answer(reply, "int", basekit::Format("%d", state().board_id));
      return grpc::Status::OK;
    });
  }

  grpc::Status SetBoardID(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                          hal::GenericResponse*) override {
    return core_.Serve("SetBoardID", context, *request, [&] {
      auto id = ParseInteger(request->parameter());
      if (id) state().board_id = *id;
      return Done(id);
    });
  }

  grpc::Status SetFrontButtonLED(grpc::ServerContext* context, const hal::ButtonLEDStatus* request,
                                 hal::GenericResponse*) override {
    return core_.Serve("SetFrontButtonLED", context, *request, [&] {
      auto& leds = state().button_leds;
      auto same = std::ranges::find_if(leds, [&](const auto& led) { return led.button() == request->button(); });
      if (same == leds.end()) leds.push_back(*request);
      else *same = *request;
      return grpc::Status::OK;
    });
  }

  // ---- Groups and last editor -----------------------------------------------------------------

  grpc::Status GetGroups(grpc::ServerContext* context, const hal::EmptyRequest* request,
                         hal::GroupsList* reply) override {
    return core_.Serve("GetGroups", context, *request, [&] {
      for (const auto& group : state().groups) *reply->add_groups() = group;
      return grpc::Status::OK;
    });
  }

  grpc::Status SetGroup(grpc::ServerContext* context, const hal::SingleGroup* request,
                        hal::GenericResponse*) override {
    return core_.Serve("SetGroup", context, *request, [&] {
      // A group replaces the one with its Id; a new Id takes the next slot.
      auto& groups = state().groups;
      auto same = std::ranges::find_if(groups, [&](const auto& group) { return group.id() == request->id(); });
      if (same == groups.end()) groups.push_back(*request);
      else *same = *request;
      return grpc::Status::OK;
    });
  }

  grpc::Status DeleteGroup(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                           hal::GenericResponse*) override {
    return core_.Serve("DeleteGroup", context, *request, [&] {
      auto slot = ParseInteger(request->parameter());
      if (!slot) return Done(slot.error());
      auto& groups = state().groups;
      if (*slot < 0 || *slot >= static_cast<int>(groups.size())) {
        return Done(basekit::Error(basekit::Format("group %d not found", *slot)));
      }
      groups.erase(groups.begin() + *slot);
      return grpc::Status::OK;
    });
  }

  grpc::Status DeleteAllGroups(grpc::ServerContext* context, const hal::EmptyRequest* request,
                               hal::GenericResponse*) override {
    return core_.Serve("DeleteAllGroups", context, *request, [&] {
      state().groups.clear();
      return grpc::Status::OK;
    });
  }

  grpc::Status WriteGroupBySlot(grpc::ServerContext* context, const hal::GroupSlotRequest* request,
                                hal::GenericResponse*) override {
    return core_.Serve("WriteGroupBySlot", context, *request, [&] {
      const int slot = request->slot();
      if (slot < 0 || slot > kMaxGroupSlot) return Done(basekit::Error(basekit::Format("invalid group slot %d", slot)));
      auto& groups = state().groups;
      // Slots below a new one hold empty groups.
      if (slot >= static_cast<int>(groups.size())) groups.resize(slot + 1);
      groups[slot] = request->group();
      return grpc::Status::OK;
    });
  }

  grpc::Status SetLastEditorFlag(grpc::ServerContext* context, const hal::EditorFlag* request,
                                 hal::GenericResponse*) override {
    return core_.Serve("SetLastEditorFlag", context, *request, [&] {
      state().last_editor = request->lasteditor();
      return grpc::Status::OK;
    });
  }

  grpc::Status GetLastEditorFlag(grpc::ServerContext* context, const hal::EmptyRequest* request,
                                 hal::EditorFlag* reply) override {
    return core_.Serve("GetLastEditorFlag", context, *request, [&] {
      reply->set_lasteditor(state().last_editor);
      return grpc::Status::OK;
    });
  }

  // ---- Streams --------------------------------------------------------------------------------

  grpc::Status OpenNotificationStream(grpc::ServerContext* context, const hal::EmptyRequest* request,
                                      grpc::ServerWriter<hal::AmplifierStatus>* writer) override {
    if (auto answer = core_.Enter("OpenNotificationStream", *request, context)) return *answer;
    Core::Stream stream(core_, "OpenNotificationStream");
    std::unique_lock lock(core_.mutex);
    // A reading at once, then one per status interval or whenever the hardware has a new one.
    for (;;) {
      hal::AmplifierStatus status;
      for (std::size_t i = 0; i < state().channels.size(); ++i) {
        auto* entry = status.add_status();
        entry->set_channel(basekit::ChannelKey(static_cast<int>(i) + 1));
        entry->set_protection(state().channels[i].protection);
        entry->set_temperature(state().channels[i].temperature);
      }
      const std::uint64_t version = state().channels_version;
      lock.unlock();
      if (!writer->Write(status)) return grpc::Status::OK;  // the client went away
      lock.lock();
      const auto next = std::chrono::steady_clock::now() + core_.options().status_interval;
      auto end = core_.Wait(lock, stream, next, context, [&] { return state().channels_version != version; });
      if (end) return *end;
    }
  }

  grpc::Status OpenGpioStream(grpc::ServerContext* context, const hal::EmptyRequest* request,
                              grpc::ServerWriter<hal::GpioState>* writer) override {
    if (auto answer = core_.Enter("OpenGpioStream", *request, context)) return *answer;
    Core::Stream stream(core_, "OpenGpioStream");
    std::unique_lock lock(core_.mutex);
    // The states at once, then whenever they change.
    for (;;) {
      hal::GpioState gpio;
      for (int value : state().gpio) gpio.add_state(value);
      const std::uint64_t version = state().gpio_version;
      lock.unlock();
      if (!writer->Write(gpio)) return grpc::Status::OK;
      lock.lock();
      auto end = core_.Wait(lock, stream, std::chrono::steady_clock::time_point::max(), context,
                            [&] { return state().gpio_version != version; });
      if (end) return *end;
    }
  }

  // ---- Impedance monitor ----------------------------------------------------------------------

  grpc::Status GetImpedances(grpc::ServerContext* context, const hal::EmptyRequest* request,
                             hal::Impedances* reply) override {
    return core_.Serve("GetImpedances", context, *request, [&] {
      *reply = Measured(state().impedances);
      return grpc::Status::OK;
    });
  }

  grpc::Status GetImpedancesConfig(grpc::ServerContext* context, const hal::EmptyRequest* request,
                                   hal::ImpedancesConfig* reply) override {
    return core_.Serve("GetImpedancesConfig", context, *request, [&] {
      *reply = state().impedances;
      return grpc::Status::OK;
    });
  }

  grpc::Status SetImpedancesConfig(grpc::ServerContext* context, const hal::ImpedancesConfig* request,
                                   hal::GenericResponse*) override {
    return core_.Serve("SetImpedancesConfig", context, *request, [&] {
      state().impedances = *request;
      return grpc::Status::OK;
    });
  }

  grpc::Status CalibrateImpedances(grpc::ServerContext* context, const hal::ImpedancesConfig* request,
                                   hal::ImpedancesConfig* reply) override {
    if (auto answer = core_.Enter("CalibrateImpedances", *request, context)) return *answer;
    std::unique_lock lock(core_.mutex);
    // The measurement takes its time; the lock is free meanwhile.
    if (!core_.Sleep(lock, std::chrono::steady_clock::now() + core_.options().calibration_delay, context)) {
      return grpc::Status(grpc::StatusCode::CANCELLED, "calibration interrupted");
    }
    hal::ImpedancesConfig calibrated = *request;
    *calibrated.mutable_values() = Measured(*request);
    calibrated.set_calibrated(true);
    state().impedances = calibrated;
    *reply = calibrated;
    return grpc::Status::OK;
  }

 private:
  State& state() { return core_.state; }

  grpc::Status Accept(std::string_view method, grpc::ServerContext* context, const google::protobuf::Message& request) {
    return core_.Serve(method, context, request, [] { return grpc::Status::OK; });
  }

  // An output channel by its index from 0.
  basekit::Result<ChannelState*> Channel(std::string_view index_text) {
    auto index = ParseInteger(index_text);
    if (!index) return basekit::Fail(index.error());
    if (*index < 0 || *index >= static_cast<int>(state().channels.size())) {
      return basekit::Fail(basekit::Format("channel %d not found", *index));
    }
    return &state().channels[*index];
  }

  // An output channel by its module (from 0) and its channel in the module (0 to 3).
  basekit::Result<ChannelState*> ModuleChannel(const hal::DoubleParameterRequest& request) {
    auto module = ParseInteger(request.parameter1());
    if (!module) return basekit::Fail(module.error());
    auto channel = ParseInteger(request.parameter2());
    if (!channel) return basekit::Fail(channel.error());
    const int index = *module * 4 + *channel;
    if (*module < 0 || *channel < 0 || *channel > 3 || index >= static_cast<int>(state().channels.size())) {
      return basekit::Fail(basekit::Format("channel %d of module %d not found", *channel, *module));
    }
    return &state().channels[index];
  }

  // The measured impedances, each with the tolerance of its reference in `config` (20 without one).
  hal::Impedances Measured(const hal::ImpedancesConfig& config) {
    hal::Impedances measured;
    for (std::size_t i = 0; i < state().measured_impedances.size(); ++i) {
      auto* impedance = measured.add_impedances();
      impedance->set_value(state().measured_impedances[i]);
      const auto& references = config.values().impedances();
      impedance->set_tolerance(i < static_cast<std::size_t>(references.size()) ? references[static_cast<int>(i)].tolerance() : 20);
    }
    return measured;
  }

  Core& core_;
};

}  // namespace

std::unique_ptr<grpc::Service> NewDeviceService(Core& core) { return std::make_unique<DeviceService>(core); }

}  // namespace simhal::internal
