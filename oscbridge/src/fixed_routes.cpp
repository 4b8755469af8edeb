// The fixed routes of every controller but the DSP's.

#include <algorithm>

#include "src/controllers.h"
#include "src/convert.h"

namespace oscbridge {
namespace {

// A route whose first argument converts with `convert`; `apply` calls the operation with the value
// and gives the reply's argument on success.
template <class Convert, class Apply>
void ValueRoute(RouteTable& routes, const std::string& address, Replier& reply, Convert convert, Apply apply) {
  routes.Register(address, [address, &reply, convert, apply](const Message& message) {
    auto value = convert(message);
    if (!value) return;
    auto answer = apply(*value);
    if (!answer) return;
    reply.Send({address, {*answer}});
  });
}

// A route that reads no argument and replies with none.
template <class Apply>
void PlainRoute(RouteTable& routes, const std::string& address, Replier& reply, Apply apply) {
  routes.Register(address, [address, &reply, apply](const Message&) {
    if (apply()) reply.Send({address, {}});
  });
}

// The reply argument of an operation that succeeded, or nothing.
template <class T>
std::optional<Argument> Echo(const basekit::Result<void>& outcome, T value) {
  if (!outcome) return std::nullopt;
  return Argument(value);
}

template <class Op>
void StringRoute(RouteTable& routes, const std::string& address, Replier& reply, Op op) {
  ValueRoute(routes, address, reply, ArgumentsAsString, [op](const std::string& v) { return Echo(op(v), v); });
}
template <class Op>
void BoolRoute(RouteTable& routes, const std::string& address, Replier& reply, Op op) {
  ValueRoute(routes, address, reply, ArgumentsAsBool, [op](bool v) { return Echo(op(v), v); });
}
template <class Op>
void IntRoute(RouteTable& routes, const std::string& address, Replier& reply, Op op) {
  ValueRoute(routes, address, reply, ArgumentsAsInt32, [op](std::int32_t v) { return Echo(op(v), v); });
}

}  // namespace

bool IsZoneName(std::string_view zone) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (zone.empty() || !letter(zone.front())) return false;
  return std::ranges::all_of(zone, [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '/' || c == '_' || c == '-' || c == '+';
  });
}

void RegisterBluetoothRoutes(RouteTable& routes, BluetoothService& s, Replier& reply) {
  StringRoute(routes, "/bluetooth/alias", reply, [&s](const std::string& v) { return s.SetAlias(v); });
  BoolRoute(routes, "/bluetooth/power", reply, [&s](bool v) { return s.SetPower(v); });
  BoolRoute(routes, "/bluetooth/discoverable", reply, [&s](bool v) { return s.SetDiscoverable(v); });
  PlainRoute(routes, "/bluetooth/clear-cache", reply, [&s] { return s.ClearCache().has_value(); });
}

void RegisterPresetRoutes(RouteTable& routes, DevicePresetsService& s, Replier& reply) {
  StringRoute(routes, "/preset/create", reply, [&s](const std::string& v) { return s.CreatePreset(v); });
  StringRoute(routes, "/preset/delete", reply, [&s](const std::string& v) { return s.DeletePreset(v); });
  routes.Register("/preset/recall", [&s, &reply](const Message& message) {
    auto name = ArgumentsAsString(message);
    if (!name) return;
    std::vector<std::string> sections;
    for (std::size_t i = 1; i < message.arguments.size(); ++i) {
      if (const auto* word = std::get_if<std::string>(&message.arguments[i])) sections.push_back(*word);
    }
    const auto outcome = sections.empty() ? s.RecallAllPreset(*name) : s.RecallPreset(*name, sections);
    if (outcome) reply.Send({"/preset/recall", {*name}});
  });
}

void RegisterBoardhalRoutes(RouteTable& routes, const DspScheme& scheme, BoardhalService& s, Replier& reply) {
  RegisterDspRoutes(routes, scheme, s, reply);
  IntRoute(routes, "/micro/led", reply, [&s](std::int32_t v) { return s.SetLed(v); });
  IntRoute(routes, "/micro/power", reply, [&s](std::int32_t v) { return s.SetPower(v); });
  IntRoute(routes, "/micro/aes", reply, [&s](std::int32_t v) { return s.SetAes(v); });
  IntRoute(routes, "/micro/board-id", reply, [&s](std::int32_t v) { return s.SetBoardId(v); });
}

void RegisterNetworkRoutes(RouteTable& routes, NetworkService& s, Replier& reply) {
  StringRoute(routes, "/network/hostname", reply, [&s](const std::string& v) { return s.SetHostname(v); });
  BoolRoute(routes, "/network/wifi", reply, [&s](bool v) { return s.SetWifiPower(v); });
  IntRoute(routes, "/network/wifi/mode", reply, [&s](std::int32_t v) { return s.SetWifiMode(v); });
  BoolRoute(routes, "/network/ethernet", reply, [&s](bool v) { return s.SetEthernetPower(v); });
}

void RegisterPlayerRoutes(RouteTable& routes, PlayerService& s, Replier& reply) {
  IntRoute(routes, "/player/mode", reply, [&s](std::int32_t v) { return s.SetMode(v); });
  IntRoute(routes, "/player/play", reply, [&s](std::int32_t v) { return s.Play(v); });
  PlainRoute(routes, "/player/stop", reply, [&s] { return s.Stop().has_value(); });
  BoolRoute(routes, "/player/pause-resume", reply, [&s](bool v) { return s.PauseResume(v); });
  ValueRoute(routes, "/player/volume", reply, ArgumentsAsInt32, [&s](std::int32_t v) {
    const std::int32_t volume = std::clamp(v, 0, 100);
    return Echo(s.SetVolume(volume), volume);
  });
  PlainRoute(routes, "/player/previous", reply, [&s] { return s.PreviousTrack().has_value(); });
  PlainRoute(routes, "/player/next", reply, [&s] { return s.NextTrack().has_value(); });
  BoolRoute(routes, "/player/random", reply, [&s](bool v) { return s.SetRandom(v); });
  BoolRoute(routes, "/player/repeat", reply, [&s](bool v) { return s.SetRepeat(v); });
}

void RegisterSystemRoutes(RouteTable& routes, SystemService& s, Replier& reply) {
  routes.Register("/system/timezone", [&s](const Message& message) {
    auto zone = ArgumentsAsString(message);
    if (!zone || !IsZoneName(*zone)) return;
    (void)s.SetTimezone(*zone);
  });
  routes.Register("/system/reboot", [&s](const Message&) { s.Reboot(); });
  const confsections::AmplifierStruct& a = s.GetAmplifierConfiguration();
  const auto getter = [&](const std::string& address, Argument value) {
    routes.Register(address, [address, value, &reply](const Message&) { reply.Send({address, {value}}); });
  };
  // Numbers go out as their low 32 bits.
  const auto low32 = [](std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); };
  getter("/system/serial", a.Serial);
  getter("/system/model", a.Model);
  getter("/system/platform", a.Plaform);
  getter("/system/hostname", a.Hostname);
  getter("/system/power", low32(a.Power));
  getter("/system/impedance", low32(a.Impedance));
  getter("/system/in-channels", low32(a.InChannels));
  getter("/system/out-channels", low32(a.OutChanels));
  getter("/system/board-id", a.BoardId);
}

void RegisterRoutes(RouteTable& routes, Controllers& c, Replier& reply) {
  RegisterBluetoothRoutes(routes, *c.bluetooth, reply);
  RegisterPresetRoutes(routes, *c.presets, reply);
  RegisterBoardhalRoutes(routes, c.scheme, *c.boardhal, reply);
  RegisterNetworkRoutes(routes, *c.network, reply);
  RegisterPlayerRoutes(routes, *c.player, reply);
  RegisterSystemRoutes(routes, *c.system, reply);
}

}  // namespace oscbridge
