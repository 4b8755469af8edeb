#include "standins/btwarden.h"

#include "basekit/format.h"
#include "jsontext/writer.h"
#include "serve.h"

namespace standins {
namespace {

using namespace btwarden;
using fakegrpc::Answer;
using internal::Refuse;

constexpr std::string_view kService = "/btwarden.BTWarden/";

Btwarden::State Defaults() {
  Btwarden::State state;
  AdapterStatus& adapter = state.adapter;
  adapter.set_name("vantrel-amp");
  adapter.set_mac("00:1A:7D:DA:71:13");
  adapter.set_alias("Vantrel amplifier");
  adapter.set_powered(true);
  adapter.set_pairable(true);
  adapter.set_securepairing(true);
  adapter.set_password("123456");
  const struct {
    const char* name;
    const char* mac;
    bool connected;
  } known[] = {{"Phone", "5C:F3:70:0A:1B:2C", true}, {"Tablet", "A4:C1:38:4D:5E:6F", false}};
  for (const auto& entry : known) {
    DeviceInfo device;
    device.set_name(entry.name);
    device.set_mac(entry.mac);
    device.set_paired(true);
    device.set_trusted(true);
    device.set_connected(entry.connected);
    state.devices.push_back(device);
  }
  return state;
}

// The adapter's status as the manager's "adapterchange" notification carries it, password emptied.
BluetoothNotification AdapterChange(const AdapterStatus& s) {
  jsontext::Writer out;
  out.BeginObject();
  out.Field("Name", s.name());
  out.Field("Mac", s.mac());
  out.Field("Powered", s.powered());
  out.Field("Pairable", s.pairable());
  out.Field("Discoverable", s.discoverable());
  out.Field("Alias", s.alias());
  out.Field("IsDongle", s.isdongle());
  out.Field("AlwaysDiscoverable", s.alwaysdiscoverable());
  out.Field("SecurePairing", s.securepairing());
  out.Field("Password", "");
  out.Field("DiscoverableTimeout", 0);
  out.EndObject();
  BluetoothNotification notification;
  notification.set_messagetype("adapterchange");
  notification.set_content(out.Finish().value_or("{}"));
  return notification;
}

ActionResponse Done() {
  ActionResponse response;
  response.set_result(true);
  return response;
}

Boolean Flag(bool value) {
  Boolean flag;
  flag.set_value(value);
  return flag;
}

}  // namespace

Btwarden::Btwarden(const std::string& address) : state_(Defaults()), fake_(address) {
  internal::Handlers serve(fake_, kService, mutex_, state_);
  // An action changes the adapter, then tells the stream.
  const auto action = [this, &serve](std::string_view name, void (AdapterStatus::*set)(bool), bool value) {
    serve.On<EmptyRequest, ActionResponse>(name, [this, set, value](State& s, const EmptyRequest&) {
      (s.adapter.*set)(value);
      Notify(AdapterChange(s.adapter));
      return Done();
    });
  };
  action("PowerOn", &AdapterStatus::set_powered, true);
  action("PowerOff", &AdapterStatus::set_powered, false);
  action("DiscoverableOn", &AdapterStatus::set_discoverable, true);
  action("DiscoverableOff", &AdapterStatus::set_discoverable, false);
  action("PairableOn", &AdapterStatus::set_pairable, true);
  action("PairableOff", &AdapterStatus::set_pairable, false);
  serve.On<SetAliasRequest, ActionResponse>("SetAlias", [this](State& s, const SetAliasRequest& request) {
    s.adapter.set_alias(request.alias());
    Notify(AdapterChange(s.adapter));
    return Done();
  });
  serve.On<Boolean, ActionResponse>("SetSecurePairing", [this](State& s, const Boolean& request) {
    s.adapter.set_securepairing(request.value());
    Notify(AdapterChange(s.adapter));
    return Done();
  });
  serve.On<Boolean, ActionResponse>("SetAlwaysDiscoverable", [this](State& s, const Boolean& request) {
    s.adapter.set_alwaysdiscoverable(request.value());
    Notify(AdapterChange(s.adapter));
    return Done();
  });
  serve.On<StringMsg, ActionResponse>("SetPassword", [this](State& s, const StringMsg& request) -> Answer<ActionResponse> {
    const std::size_t length = request.value().size();
    if (length < 6 || length > 20) {
      return Refuse(basekit::Format("error setting password: wrong lenght %d (must be > 6 and < 20", length));
    }
    s.adapter.set_password(request.value());
    Notify(AdapterChange(s.adapter));
    return Done();
  });
  serve.On<EmptyRequest, AdapterStatus>("GetAdapterStatus", [](State& s, const EmptyRequest&) { return s.adapter; });
  serve.On<EmptyRequest, DeviceList>("ListDevices", [](State& s, const EmptyRequest&) {
    DeviceList list;
    for (const auto& device : s.devices) *list.add_devices() = device;
    return list;
  });
  serve.On<RemoveDeviceRequest, ActionResponse>(
      "RemoveDevice", [](State& s, const RemoveDeviceRequest& request) -> Answer<ActionResponse> {
        for (auto it = s.devices.begin(); it != s.devices.end(); ++it) {
          if (it->mac() != request.address()) continue;
          s.devices.erase(it);
          return Done();
        }
        return Refuse("device " + request.address() + " not found");
      });
  serve.On<EmptyRequest, ActionResponse>("RemoveAllDevices", [](State& s, const EmptyRequest&) {
    s.devices.clear();
    return Done();
  });
  serve.On<Boolean, EmptyRequest>("SetPowerOnBoot", [](State& s, const Boolean& request) {
    s.power_on_boot = request.value();
    return EmptyRequest();
  });
  serve.On<EmptyRequest, Boolean>("GetPowerOnBoot", [](State& s, const EmptyRequest&) { return Flag(s.power_on_boot); });
  serve.On<Boolean, EmptyRequest>("SetDiscoverableOnBoot", [](State& s, const Boolean& request) {
    s.discoverable_on_boot = request.value();
    return EmptyRequest();
  });
  serve.On<EmptyRequest, Boolean>("GetDiscoberableOnBoot",
                                  [](State& s, const EmptyRequest&) { return Flag(s.discoverable_on_boot); });
  serve.On<EmptyRequest, Boolean>("GetSecurePairing",
                                  [](State& s, const EmptyRequest&) { return Flag(s.adapter.securepairing()); });
  serve.On<EmptyRequest, Boolean>("GetAlwaysDiscoverable",
                                  [](State& s, const EmptyRequest&) { return Flag(s.adapter.alwaysdiscoverable()); });
  serve.On<EmptyRequest, StringMsg>("GetPassword", [](State& s, const EmptyRequest&) {
    StringMsg password;
    password.set_value(s.adapter.password());
    return password;
  });
  serve.On<BluetoothNotification, EmptyRequest>("BroadcastNotification",
                                                [this](State&, const BluetoothNotification& notification) {
                                                  Notify(notification);
                                                  return EmptyRequest();
                                                });
}

Btwarden::State Btwarden::Snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void Btwarden::Edit(const std::function<void(State&)>& change) {
  std::lock_guard lock(mutex_);
  change(state_);
}

void Btwarden::Notify(const BluetoothNotification& notification) {
  fake_.Push(std::string(kService) + "NotificationStream", notification);
}

}  // namespace standins
