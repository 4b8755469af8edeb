/*
 * Answers the gRPC calls by passing them to the warden's current controller, its settings, or
 * both. Plain adapter switches run through Action, and changes that must also be stored run
 * through ControllerThenSettings; both broadcast the new adapter status afterwards. A notification
 * stream works differently: its handler registers a client and stays in a loop, writing out what
 * the registry hands over, until the peer leaves, a write fails or the queue is closed. Controller
 * and settings errors that are reported go back through rpc::Unknown.
 */
#include "src/service.h"

#include <grpcpp/grpcpp.h>

#include "internal_proto_btwarden.grpc.pb.h"
#include "rpc/status.h"
#include "src/warden.h"

namespace btwarden {
namespace {

using namespace std::chrono_literals;
using grpc::ServerContext;

// How often a waiting stream looks whether its client went away: the synchronous API has no
// notice of it.
constexpr auto kStreamPoll = 250ms;

// Holds no state besides the warden reference, so handlers may run in parallel and rely on the
// locks of the warden, the registry and the settings.
class BTWardenService final : public ::btwarden::BTWarden::Service {
 public:
  explicit BTWardenService(Warden& warden) : warden_(warden) {}

  // The six switches differ only in the controller method, which they pass as a member pointer;
  // Action does the call, the broadcast and the answer.
  grpc::Status PowerOn(ServerContext*, const EmptyRequest*, ActionResponse* reply) override {
    return Action(&BTController::PowerOn, reply);
  }
  grpc::Status PowerOff(ServerContext*, const EmptyRequest*, ActionResponse* reply) override {
    return Action(&BTController::PowerOff, reply);
  }
  grpc::Status DiscoverableOn(ServerContext*, const EmptyRequest*, ActionResponse* reply) override {
    return Action(&BTController::SetDiscoverableOn, reply);
  }
  grpc::Status DiscoverableOff(ServerContext*, const EmptyRequest*, ActionResponse* reply) override {
    return Action(&BTController::SetDiscoverableOff, reply);
  }
  grpc::Status PairableOn(ServerContext*, const EmptyRequest*, ActionResponse* reply) override {
    return Action(&BTController::SetPairableOn, reply);
  }
  grpc::Status PairableOff(ServerContext*, const EmptyRequest*, ActionResponse* reply) override {
    return Action(&BTController::SetPairableOff, reply);
  }

  // An empty device list is a success with no entries; just a failed read gives an error status.
  grpc::Status ListDevices(ServerContext*, const EmptyRequest*, DeviceList* reply) override {
    auto devices = warden_.Current()->ListDevices();
    if (!devices) return rpc::Unknown(devices.error());
    for (const auto& device : *devices) {
      auto* info = reply->add_devices();
      info->set_name(device.Name);
      info->set_mac(device.Mac);
      info->set_paired(device.Paired);
      info->set_trusted(device.Trusted);
      info->set_connected(device.Connected);
    }
    return grpc::Status::OK;
  }

  grpc::Status GetAdapterStatus(ServerContext*, const EmptyRequest*, AdapterStatus* reply) override {
    auto status = warden_.Current()->GetAdapterStatus();
    if (!status) return rpc::Unknown(status.error());
    reply->set_name(status->Name);
    reply->set_mac(status->Mac);
    reply->set_powered(status->Powered);
    reply->set_pairable(status->Pairable);
    reply->set_discoverable(status->Discoverable);
    reply->set_alias(status->Alias);
    reply->set_isdongle(status->IsDongle);
    reply->set_securepairing(status->SecurePairing);
    reply->set_alwaysdiscoverable(status->AlwaysDiscoverable);
    // The PIN comes from the settings, not from the controller's status record read above.
    reply->set_password(warden_.Settings().GetPassword());
    return grpc::Status::OK;
  }

  // The two removals report the controller's result and, unlike Action, send no status broadcast
  // from here.
  grpc::Status RemoveDevice(ServerContext*, const RemoveDeviceRequest* request, ActionResponse* reply) override {
    return Answer(warden_.Current()->RemoveDevice(request->address()), reply);
  }
  grpc::Status RemoveAllDevices(ServerContext*, const EmptyRequest*, ActionResponse* reply) override {
    return Answer(warden_.Current()->RemoveAllDevices(), reply);
  }

  grpc::Status SetAlias(ServerContext*, const SetAliasRequest* request, ActionResponse* reply) override {
    auto controller = warden_.Current();
    // The controller goes first, so an alias it refuses never reaches the settings file.
    if (auto set = controller->SetAlias(request->alias()); !set) return rpc::Unknown(set.error());
    // A failed store returns here, before the broadcast; ControllerThenSettings, in contrast,
    // broadcasts first and reports the store's error afterwards.
    if (auto stored = warden_.Settings().SetAlias(request->alias()); !stored) return rpc::Unknown(stored.error());
    controller->BroadcastNotification(controller->ReturnAdapterStatusNotification());
    reply->set_result(true);
    return grpc::Status::OK;
  }

  // Occupies its server thread for as long as the stream is open. The queue has no buffer, so a
  // notice is taken over only while the loop is in ReceiveFor; during a slow Write the broadcaster
  // waits.
  grpc::Status NotificationStream(ServerContext* context, const EmptyRequest*,
                                  grpc::ServerWriter<BluetoothNotification>* writer) override {
    basekit::Logger& log = warden_.Log();
    log.Info("gRPC client connected, opening Bluetooth notification stream ...");
    Registry& clients = warden_.Clients();
    // The callback lets Broadcast cancel this call from its own thread when the handler hangs in
    // Write and no longer takes notices.
    auto client = clients.Register([context] { context->TryCancel(); });
    for (;;) {
      auto notice = client->queue.ReceiveFor(kStreamPoll);
      // Cancellation is checked before the result is looked at, so a notice received just as the
      // client left is dropped instead of written.
      if (context->IsCancelled()) {
        log.Info("gRPC stream with ID=%d closed by client", client->id);
        break;
      }
      if (!notice) {
        if (notice.error() == basekit::ChannelError::kClosed) break;  // ended by a broadcast
        // Any other error means the poll interval passed without a notice: go round again and look
        // at the cancellation flag.
        continue;
      }
      BluetoothNotification message;
      message.set_hostname(notice->Hostname);
      message.set_messagetype(notice->MessageType);
      message.set_content(notice->Content);
      if (!writer->Write(message)) {
        log.Error("cannot send notification to client, closing gRPC stream : %+v", "the stream is closed");
        break;
      }
    }
    // Every way out of the loop leads here. If a broadcast has already removed the client, its ID
    // is no longer found and the call does nothing.
    clients.Remove(client->id);
    return grpc::Status::OK;
  }

  // Passes on a notification supplied by a caller; the host name is left empty and only the type
  // and content are taken from the request.
  grpc::Status BroadcastNotification(ServerContext*, const BluetoothNotification* request, EmptyRequest*) override {
    warden_.Current()->BroadcastNotification(
        {.Hostname = "", .MessageType = request->messagetype(), .Content = request->content()});
    return grpc::Status::OK;
  }

  // The boot flags live in the settings alone: the adapter is not touched now, and the warden
  // reads them when it has built a controller. The setter's result is discarded, so the answer is
  // OK whatever the rewrite gave.
  grpc::Status SetPowerOnBoot(ServerContext*, const Boolean* request, EmptyRequest*) override {
    (void)warden_.Settings().SetPowerOnBoot(request->value());
    BroadcastStatus();
    return grpc::Status::OK;
  }
  grpc::Status GetPowerOnBoot(ServerContext*, const EmptyRequest*, Boolean* reply) override {
    reply->set_value(warden_.Settings().GetPowerOnBoot());
    return grpc::Status::OK;
  }
  grpc::Status SetDiscoverableOnBoot(ServerContext*, const Boolean* request, EmptyRequest*) override {
    (void)warden_.Settings().SetDiscoverableOnBoot(request->value());
    BroadcastStatus();
    return grpc::Status::OK;
  }
  grpc::Status GetDiscoberableOnBoot(ServerContext*, const EmptyRequest*, Boolean* reply) override {
    reply->set_value(warden_.Settings().GetDiscoverableOnBoot());
    return grpc::Status::OK;
  }

  grpc::Status SetSecurePairing(ServerContext*, const Boolean* request, ActionResponse* reply) override {
    const bool on = request->value();
    return ControllerThenSettings([on](BTController& c) { return c.SetSecurePairing(on); },
                                  [on](ConfigMaster& s) { return s.SetSecurePairing(on); }, reply);
  }
  // Secure pairing and always-discoverable are read from the running controller, whereas the boot
  // flags and the PIN are read from the settings.
  grpc::Status GetSecurePairing(ServerContext*, const EmptyRequest*, Boolean* reply) override {
    reply->set_value(warden_.Current()->GetSecurePairing());
    return grpc::Status::OK;
  }
  grpc::Status SetAlwaysDiscoverable(ServerContext*, const Boolean* request, ActionResponse* reply) override {
    const bool on = request->value();
    return ControllerThenSettings([on](BTController& c) { return c.SetAlwaysDiscoverable(on); },
                                  [on](ConfigMaster& s) { return s.SetAlwaysDiscoverable(on); }, reply);
  }
  grpc::Status GetAlwaysDiscoverable(ServerContext*, const EmptyRequest*, Boolean* reply) override {
    reply->set_value(warden_.Current()->GetAlwaysDiscoverable());
    return grpc::Status::OK;
  }

  grpc::Status SetPassword(ServerContext*, const StringMsg* request, ActionResponse* reply) override {
    const std::string pin = request->value();
    // The length is checked before the controller is called, so a PIN of the wrong length changes
    // neither the controller nor the settings.
    if (!PinLengthValid(pin.size())) return rpc::Unknown(PinLengthError(pin.size()));
    // Capturing the PIN by reference works because both lambdas run before this handler returns.
    return ControllerThenSettings([&pin](BTController& c) { return c.SetPassword(pin); },
                                  [&pin](ConfigMaster& s) { return s.SetPassword(pin); }, reply);
  }
  grpc::Status GetPassword(ServerContext*, const EmptyRequest*, StringMsg* reply) override {
    reply->set_value(warden_.Settings().GetPassword());
    return grpc::Status::OK;
  }

 private:
  static grpc::Status Answer(const basekit::Result<void>& result, ActionResponse* reply) {
    if (!result) return rpc::Unknown(result.error());
    reply->set_result(true);
    return grpc::Status::OK;
  }

  // Takes the controller once, so that the status is built and sent by the same object even if the
  // warden swaps it in between.
  void BroadcastStatus() {
    auto controller = warden_.Current();
    controller->BroadcastNotification(controller->ReturnAdapterStatusNotification());
  }

  // The operation, then on success the status broadcast.
  grpc::Status Action(basekit::Result<void> (BTController::*operation)(), ActionResponse* reply) {
    // The shared pointer keeps this controller alive through all the steps, also when the warden
    // replaces it meanwhile.
    auto controller = warden_.Current();
    if (auto done = ((*controller).*operation)(); !done) return rpc::Unknown(done.error());
    controller->BroadcastNotification(controller->ReturnAdapterStatusNotification());
    reply->set_result(true);
    return grpc::Status::OK;
  }

  // The controller's change; on success the settings' change and the status broadcast, whatever
  // the settings gave; the answer is the settings' result.
  template <class OnController, class OnSettings>
  grpc::Status ControllerThenSettings(OnController on_controller, OnSettings on_settings, ActionResponse* reply) {
    auto controller = warden_.Current();
    // A refusal by the controller ends the request here: nothing is stored and nothing is
    // broadcast.
    if (auto done = on_controller(*controller); !done) return rpc::Unknown(done.error());
    auto stored = on_settings(warden_.Settings());
    // The controller has already changed at this point, so listeners are told even when the
    // settings could not be written.
    controller->BroadcastNotification(controller->ReturnAdapterStatusNotification());
    return Answer(stored, reply);
  }

  // Not owned: the warden must outlive the service.
  Warden& warden_;
};

}  // namespace

std::unique_ptr<grpc::Service> NewBTWardenService(Warden& warden) { return std::make_unique<BTWardenService>(warden); }

}  // namespace btwarden
