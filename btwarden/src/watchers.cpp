// The two tasks that watch the system bus: device property changes become "pairing" and
// "connection" notifications; objects that BlueZ adds or removes (other than remote devices) make
// the controller read the adapter list again and choose its default adapter anew.

#include "src/bluez_controller.h"

namespace btwarden {
namespace {

const char* const kObjectManager = "org.freedesktop.DBus.ObjectManager";

// Looks for a device part in the object path: "/org/bluez/hci0/dev_AA" matches, the adapter path
// "/org/bluez/hci1" does not. A signal without arguments gives false.
bool FirstArgumentNamesADevice(const dbuskit::Message& signal) {
  return !signal.body.empty() && dbuskit::ToText(signal.body[0]).find("/dev_") != std::string::npos;
}

// The "Connected" value of a PropertiesChanged of `interface` from a BlueZ object, or nothing.
std::optional<bool> ConnectedChange(const dbuskit::Message& signal, std::string_view interface) {
  if (signal.interface != "org.freedesktop.DBus.Properties" || signal.member != "PropertiesChanged") return std::nullopt;
  // The body must hold the interface name and the dictionary of changed properties, as both are
  // indexed below.
  if (!signal.path.starts_with("/org/bluez") || signal.body.size() < 2) return std::nullopt;
  const std::string* changed = signal.body[0].Text();
  if (changed == nullptr || *changed != interface || !signal.body[1].IsDict()) return std::nullopt;
  const dbuskit::Value* connected = signal.body[1].Find("Connected");
  // PropertiesChanged lists just what changed, so a missing "Connected" means that this signal is
  // about something else.
  if (connected == nullptr) return std::nullopt;
  return dbuskit::BoolFromText(*connected);
}

}  // namespace

// Blocks in Receive until a signal arrives; an empty result, as on a stop request, ends the task.
void BluezController::DeviceUpdates(dbuskit::Subscription& signals, std::stop_token stop) {
  for (;;) {
    auto signal = signals.Messages().Receive(stop);
    if (!signal) return;
    OnDeviceSignal(*signal);
  }
}

// A signal names one interface, so it gives one notification at most: "Connected" of Device1
// becomes "pairing", that of MediaControl1 becomes "connection". A newly added device is only
// logged.
void BluezController::OnDeviceSignal(const dbuskit::Message& signal) {
  if (signal.interface == kObjectManager && signal.member == "InterfacesAdded" && FirstArgumentNamesADevice(signal)) {
    log_.Debug("received InterfacesAdded signal %+v", signal.path);
    return;
  }
  if (auto connected = ConnectedChange(signal, "org.bluez.Device1")) {
    auto [name, mac] = GetDeviceAliasAndMAC(signal.path);
    log_.Info("Device pairing status changed '%+v' (%+v) : %+v", name, mac, *connected);
    log_.Info("sending notification pairing");
    BroadcastNotification({.Hostname = "", .MessageType = "pairing", .Content = PairingJson(*connected, name, mac)});
  } else if (auto media = ConnectedChange(signal, "org.bluez.MediaControl1")) {
    auto [name, mac] = GetDeviceAliasAndMAC(signal.path);
    log_.Info("Device connection status changed '%+v' (%+v) : %+v", name, mac, *media);
    log_.Info("sending notification connection");
    BroadcastNotification({.Hostname = "", .MessageType = "connection", .Content = ConnectionJson(*media, name, mac)});
  }
}

void BluezController::ListenForControllerEvents(dbuskit::Subscription& signals, std::stop_token stop) {
  for (;;) {
    auto signal = signals.Messages().Receive(stop);
    if (!signal) return;
    OnAdapterSignal(*signal);
  }
}

void BluezController::OnAdapterSignal(const dbuskit::Message& signal) {
  if (signal.interface != kObjectManager || (signal.member != "InterfacesAdded" && signal.member != "InterfacesRemoved")) {
    return;
  }
  // The empty check also protects body[0] in the debug line below.
  if (signal.body.empty() || FirstArgumentNamesADevice(signal)) return;
  log_.Info("received interfaces added/removed signal , checking adapters ...");
  log_.Debug("%s %s", signal.member, dbuskit::ToText(signal.body[0]));
  // If the list cannot be read, the present default stays and no notification goes out.
  if (auto updated = UpdateControllersID(); !updated) {
    log_.Error("cannot update controllers ID list : %+v", updated.error());
    return;
  }
  bool empty;
  {
    // The mutex covers just this look at the list and is released before the default adapter is
    // changed.
    std::lock_guard lock(mutex_);
    empty = ids_.empty();
  }
  // Three outcomes: an empty list or a failed choice clears the default, and a chosen adapter
  // becomes the default. If setting it fails, the method returns without a notification.
  if (empty) {
    log_.Info("adapter list is empty, waiting for a new adapter to be plugged in");
    ForgetDefault();
  } else if (auto chosen = ChooseDefaultController(); !chosen) {
    log_.Error("error choosing default adapter : %+v", chosen.error());
    ForgetDefault();
  } else if (auto set = SetDefaultController(*chosen); !set) {
    log_.Error("error setting default adapter : %+v", set.error());
    return;
  }
  // The line names the notification only: its content is the adapter status.
  log_.Info("sending notification adapterchange");
  // Sent after the default was cleared as well, so that listeners learn that no adapter is left.
  BroadcastNotification(ReturnAdapterStatusNotification());
}

}  // namespace btwarden
