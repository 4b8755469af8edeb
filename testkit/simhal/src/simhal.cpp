/*
 * Runs an in-process HAL server: it decodes a DSP scheme and factory presets, builds one core from
 * them, and puts two gRPC services over that core behind one server. Start is the way to a working
 * object, since the other methods use the core or the server without a null check; only Stop
 * tolerates a half-built one. Methods that touch the core's state directly hold its mutex for the
 * whole access, while call records, faults and streams are handed to the core without locking
 * here.
 */
#include "simhal/simhal.h"

#include <grpcpp/impl/service_type.h>

#include <stdexcept>

#include "basekit/format.h"
#include "basekit/text.h"
#include "core.h"
#include "fixtures.h"
#include "rpc/server.h"
#include "services.h"

namespace simhal {

// The server is given raw pointers to both services. Members are destroyed in reverse order, so
// the server must stay declared last to go before the services it points to.
struct SimHal::Serving {
  std::unique_ptr<grpc::Service> dsp;
  std::unique_ptr<grpc::Service> device;
  std::unique_ptr<rpc::Server> server;
};

SimHal::SimHal() = default;

SimHal::~SimHal() { Stop(); }

// Empty JSON text in the options selects the built-in fixture. Both texts are decoded before
// anything is built, so a decoding error leaves nothing to undo. If the server fails to start, the
// half-built object is destroyed on return and its destructor calls Stop.
basekit::Result<std::unique_ptr<SimHal>> SimHal::Start(Options options) {
  auto scheme = Scheme::Parse(options.scheme_json.empty() ? internal::kSchemeFixture : options.scheme_json);
  if (!scheme) return basekit::Fail(basekit::Format("Cannot decode the DSP scheme : %v", scheme.error()));
  auto presets =
      Presets::Parse(options.presets_json.empty() ? internal::kPresetsFixture : options.presets_json);
  if (!presets) return basekit::Fail(basekit::Format("Cannot decode the factory presets : %v", presets.error()));

  std::unique_ptr<SimHal> hal(new SimHal());
  hal->core_ = std::make_unique<internal::Core>(
      options, internal::InitialState(std::move(*scheme), std::move(*presets), options));
  hal->serving_ = std::make_unique<Serving>();
  hal->serving_->dsp = internal::NewDspService(*hal->core_);
  hal->serving_->device = internal::NewDeviceService(*hal->core_);
  auto server = rpc::Server::Start(options.address, {hal->serving_->dsp.get(), hal->serving_->device.get()});
  if (!server) return basekit::Fail(server.error());
  hal->serving_->server = std::move(*server);
  return hal;
}

int SimHal::Port() const { return serving_->server->Port(); }

// The host is loopback whatever address the options gave; only the port comes from the server.
std::string SimHal::Address() const { return basekit::Format("127.0.0.1:%d", Port()); }

int SimHal::Run() {
  const int signal = serving_->server->Run();
  Stop();
  return signal;
}

// It does not reset the core or the server, so after Run the destructor goes through the same
// steps again.
void SimHal::Stop() {
  if (!core_) return;
  // Streams and delayed calls end first, so that the server's graceful stop does not wait for them.
  core_->Stop();
  // The server is null here when its start failed.
  if (serving_ && serving_->server) serving_->server->Stop();
}

std::vector<Call> SimHal::Calls() const { return core_->Calls({}); }
std::vector<Call> SimHal::Calls(std::string_view method) const { return core_->Calls(method); }
int SimHal::CallCount(std::string_view method) const { return static_cast<int>(core_->Calls(method).size()); }
bool SimHal::WaitForCalls(std::string_view method, int count, std::chrono::milliseconds timeout) const {
  return core_->WaitForCalls(method, count, timeout);
}
void SimHal::ClearCalls() { core_->ClearCalls(); }

void SimHal::SetFault(std::string_view method, Fault fault) { core_->SetFault(method, std::move(fault)); }
void SimHal::Fail(std::string_view method, grpc::StatusCode code, std::string text, int times) {
  SetFault(method, {.status = grpc::Status(code, std::move(text)), .times = times});
}
void SimHal::Delay(std::string_view method, std::chrono::milliseconds delay) { SetFault(method, {.delay = delay}); }
void SimHal::ClearFaults() { core_->ClearFaults(); }
int SimHal::EndStreams(std::string_view method, grpc::Status status) { return core_->EndStreams(method, std::move(status)); }
int SimHal::OpenStreams(std::string_view method) const { return core_->OpenStreams(method); }
bool SimHal::WaitForStreams(std::string_view method, int count, std::chrono::milliseconds timeout) const {
  return core_->WaitForStreams(method, count, timeout);
}

// An unknown table or channel throws before anything is written. Unlike the setters below, this
// raises no version and wakes no waiter.
void SimHal::SetMeterLevel(std::string_view table, std::string_view channel, float level) {
  std::lock_guard lock(core_->mutex);
  auto meter = internal::Meter(core_->state, channel, table);
  if (!meter) throw std::invalid_argument(meter.error().Text());
  core_->state.meter_levels[*meter] = level;
}

void SimHal::SetChannelState(int channel, int temperature, bool protection) {
  std::lock_guard lock(core_->mutex);
  auto& channels = core_->state.channels;
  // Channels count from zero: with four of them, 0 to 3 pass, while -1 and 4 throw.
  if (channel < 0 || channel >= static_cast<int>(channels.size())) {
    throw std::invalid_argument(basekit::Format("simhal has no output channel %d", channel));
  }
  channels[channel].temperature = temperature;
  channels[channel].protection = protection;
  // The version rises even when the values are unchanged, and before the wake-up, so a woken
  // waiter finds it already raised.
  ++core_->state.channels_version;
  core_->wake.notify_all();
}

void SimHal::SetGpio(std::vector<int> states) {
  std::lock_guard lock(core_->mutex);
  // The whole list is replaced, so its length may change too.
  core_->state.gpio = std::move(states);
  ++core_->state.gpio_version;
  core_->wake.notify_all();
}

void SimHal::SetPower(bool on) {
  std::lock_guard lock(core_->mutex);
  core_->state.power = on;
  // Announced after the state is set and still under the lock, even if the power was already in
  // that state.
  core_->AnnouncePower();
}

void SimHal::NotifyMicro(std::string message_type, std::string path, std::string value) {
  std::lock_guard lock(core_->mutex);
  core_->AnnounceMicro(std::move(message_type), std::move(path), std::move(value));
}

bool SimHal::Power() const {
  std::lock_guard lock(core_->mutex);
  return core_->state.power;
}

basekit::Result<float> SimHal::Value(std::string_view section, std::string_view channel, std::string_view block,
                                     std::string_view parameter) const {
  std::lock_guard lock(core_->mutex);
  return core_->state.scheme.Value({std::string(section), std::string(channel), std::string(block)}, parameter);
}

}  // namespace simhal
