#include "src/bluez_controller.h"

#include <algorithm>
#include <cctype>

#include "basekit/process.h"

namespace btwarden {
namespace {

using dbuskit::Value;
using namespace std::chrono_literals;

const char* const kAdapterInterface = "org.bluez.Adapter1";
const char* const kOnBoardPrefixes[] = {"DC:A6:", "E4:5F:"};

dbuskit::Target Adapter(int id) { return {"org.bluez", AdapterPath(id), kAdapterInterface}; }

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Leading and trailing white space removed, every inner space an underscore.
std::string CleanAlias(const std::string& alias) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(alias.begin(), alias.end(), blank);
  auto end = std::find_if_not(alias.rbegin(), std::string::const_reverse_iterator(begin), blank).base();
  std::string cleaned(begin, end);
  std::replace(cleaned.begin(), cleaned.end(), ' ', '_');
  return cleaned;
}

bool ValidAlias(const std::string& alias) {
  return !alias.empty() && std::all_of(alias.begin(), alias.end(), [](unsigned char c) {
    return (c < 0x80 && std::isalnum(c)) || c == '_' || c == '-';
  });
}

}  // namespace

basekit::Result<std::shared_ptr<BTController>> CreateNewBTC(const ControllerSetup& setup) {
  basekit::Logger& log = *setup.log;
  auto bus = setup.connect ? setup.connect() : dbuskit::Bus::PrivateSystem();
  if (!bus) {
    log.Error("cannot initialize DBus connection : %+v", bus.error());
    return std::unexpected(bus.error());
  }
  auto controller = std::make_shared<BluezController>(setup, std::move(*bus));
  if (auto started = controller->Start(); !started) return std::unexpected(started.error());
  return controller;
}

BluezController::BluezController(const ControllerSetup& setup, std::unique_ptr<dbuskit::Bus> bus)
    : registry_(*setup.registry),
      hciconfig_(setup.hciconfig),
      clock_(*setup.clock),
      log_(*setup.log),
      bus_(std::move(bus)),
      hci_(setup.hci ? setup.hci(*bus_) : KernelHci()),
      always_discoverable_(setup.always_discoverable),
      secure_pairing_(setup.secure_pairing),
      password_(setup.pin) {}

BluezController::~BluezController() {
  for (auto& watcher : watchers_) watcher.request_stop();
  watchers_.clear();
  std::lock_guard lock(countdowns_mutex_);
  for (auto& countdown : countdowns_) countdown.thread.request_stop();
  countdowns_.clear();
}

basekit::Result<void> BluezController::Start() {
  log_.Info("Initializing agent ...");
  if (auto agent = AgentInit(); !agent) {
    log_.Error("cannot initialize agent : %+v", agent.error());
    return agent;
  }
  log_.Info("Agent initialization done");
  if (auto ids = UpdateControllersID(); !ids) {
    log_.Error("cannot get adapters list : %+v", ids.error());
    return ids;
  }
  // Subscribed before the tasks start, so that no signal after this point is missed.
  auto devices = bus_->Subscribe(dbuskit::SignalRule({}));
  auto adapters = bus_->Subscribe(dbuskit::SignalRule({}));
  if (devices) {
    device_signals_ = std::move(*devices);
    watchers_.emplace_back([this](std::stop_token stop) { DeviceUpdates(*device_signals_, stop); });
  }
  if (adapters) {
    adapter_signals_ = std::move(*adapters);
    watchers_.emplace_back([this](std::stop_token stop) { ListenForControllerEvents(*adapter_signals_, stop); });
  } else {
    log_.Error("error adding match signal to bluez dbus service : %+v", adapters.error());
  }

  bool any;
  {
    std::lock_guard lock(mutex_);
    any = !ids_.empty();
  }
  if (!any) {
    log_.Warning("No bluetooth adapters found");
    ForgetDefault();
    return {};
  }
  auto chosen = ChooseDefaultController();
  if (chosen) (void)SetDefaultController(*chosen);
  log_.Info("Default adapter : hci%d", DefaultId().value_or(-1));
  return {};
}

basekit::Result<void> BluezController::AgentInit() {
  int id;
  bool secure;
  std::string pin;
  {
    std::lock_guard lock(mutex_);
    id = std::max(default_id_, 0);
    secure = secure_pairing_;
    pin = password_;
  }
  const std::string name = AdapterName(id);
  const std::string mode = secure ? "0" : "1";
  log_.Debug("setting sspmode on %s to %s ...", name, mode);
  auto ran = basekit::Run({hciconfig_, name, "sspmode", mode}, {.time_limit = 10s});
  basekit::Result<void> status = ran ? ran->Status() : basekit::Result<void>(std::unexpected(ran.error()));
  if (!status) {
    log_.Error("cannot set sspmode to %s on %s : %+v ", mode, name, status.error());
    return status;
  }
  auto agent = Agent::Start(*bus_, pin, secure, log_);
  if (!agent) {
    log_.Error("cannot set default agent : %+v", agent.error());
    return std::unexpected(agent.error());
  }
  agent_ = std::move(*agent);
  return {};
}

basekit::Result<void> BluezController::UpdateControllersID() {
  log_.Info("Getting controllers list ...");
  auto count = hci_->Count();
  if (!count) {
    log_.Error("cannot update controllers list : %+v ", count.error());
    return std::unexpected(count.error());
  }
  std::vector<int> ids;
  for (int id = 0; id < *count; ++id) ids.push_back(id);
  log_.Info("Controllers list retrieved correctly, IDs : %+v", ids);
  std::lock_guard lock(mutex_);
  ids_ = std::move(ids);
  return {};
}

basekit::Result<int> BluezController::ChooseDefaultController() {
  std::vector<int> ids;
  {
    std::lock_guard lock(mutex_);
    ids = ids_;
  }
  if (ids.empty()) return basekit::Fail("error : the adapter list is empty");
  if (ids.size() == 1) {
    log_.Debug("there is only 1 adapter");
    return 0;
  }
  int candidate = 0;
  for (int id : ids) {
    auto address = bus_->GetProperty(Adapter(id), "Address");
    if (!address) {
      log_.Error("error getting adapter info : %+v", address.error());
      log_.Warning("error getting adapter info (skipping adapter id %d) : %+v", id, address.error());
      continue;
    }
    const std::string mac = Upper(dbuskit::ToText(*address));
    const bool on_board = std::any_of(std::begin(kOnBoardPrefixes), std::end(kOnBoardPrefixes),
                                      [&](const char* prefix) { return mac.starts_with(prefix); });
    if (!on_board) candidate = id;
  }
  return candidate;
}

basekit::Result<void> BluezController::SetDefaultController(int id) {
  log_.Info("trying to set hci%d as default controller", id);
  bool listed;
  int timeout;
  {
    std::lock_guard lock(mutex_);
    listed = std::find(ids_.begin(), ids_.end(), id) != ids_.end();
    timeout = discoverable_time_;
  }
  if (!listed) return basekit::Fail(basekit::Format("cannot set hci%d as default adapter, adapter not found", id));
  log_.Debug("found controller hci%d", id);
  if (auto exists = bus_->GetProperty(Adapter(id), "Address"); !exists) {
    log_.Error("cannot set default adapter : %+v", exists.error());
    return std::unexpected(exists.error());
  }
  {
    std::lock_guard lock(mutex_);
    default_id_ = id;
  }
  log_.Debug("setting default adapter power true");
  if (auto powered = Write(id, "Powered", Value::Bool(true)); !powered) {
    log_.Error("error setting power true : %+v", powered.error());
    return powered;
  }
  log_.Debug("setting discoverable timeout to %d seconds ...", timeout);
  if (auto set = Write(id, "DiscoverableTimeout", Value::Uint32(timeout)); !set) {
    log_.Error("cannot set discoverable timeout : %+v", set.error());
    return set;
  }
  log_.Info("adapter hci%d set as default", id);
  return {};
}

void BluezController::ForgetDefault() {
  std::lock_guard lock(mutex_);
  default_id_ = -1;
}

basekit::Result<int> BluezController::DefaultId() const {
  std::lock_guard lock(mutex_);
  if (default_id_ < 0) return basekit::Fail("no adapter found");
  return default_id_;
}

basekit::Result<bool> BluezController::ReadBool(int id, std::string_view property) {
  auto value = bus_->GetProperty(Adapter(id), property);
  if (!value) return std::unexpected(value.error());
  return dbuskit::BoolFromText(*value);
}

basekit::Result<void> BluezController::Write(int id, std::string_view property, const Value& value) {
  return bus_->SetProperty(Adapter(id), property, value);
}

basekit::Result<void> BluezController::PowerOn() {
  auto id = DefaultId();
  if (!id) return std::unexpected(id.error());
  log_.Info("turning adapter hci%d in power ON", *id);
  auto powered = ReadBool(*id, "Powered");
  if (!powered) log_.Error("cannot retrieve device hci%d status : %+v", *id, powered.error());
  if (powered.value_or(false)) {
    log_.Info("adapter power is already ON");
    return {};
  }
  if (auto up = hci_->Up(*id); !up) {
    log_.Error("failed to power on device hci%d : %+v", *id, up.error());
    return up;
  }
  log_.Info("adapter power turned ON");
  return {};
}

basekit::Result<void> BluezController::PowerOff() {
  auto id = DefaultId();
  if (!id) return std::unexpected(id.error());
  log_.Info("turning adapter hci%d in power OFF", *id);
  auto powered = ReadBool(*id, "Powered");
  if (!powered) log_.Error("cannot retrieve device hci%d status : %+v", *id, powered.error());
  if (!powered.value_or(false)) {
    log_.Info("adapter power is already OFF");
    return {};
  }
  if (auto down = hci_->Down(*id); !down) {
    log_.Error("failed to turn off device hci%d : %+v", *id, down.error());
    return down;
  }
  log_.Info("adapter power turned OFF");
  std::lock_guard lock(mutex_);
  discoverable_ = false;
  return {};
}

// Discoverable and Pairable on or off, each with its "already" path.
basekit::Result<void> BluezController::SwitchFlag(std::string_view property, bool on, std::string_view what) {
  auto id = DefaultId();
  if (!id) return std::unexpected(id.error());
  const std::string state = on ? std::string(what) : "non-" + std::string(what);
  log_.Info("setting hci%d as %s", *id, state);
  auto current = ReadBool(*id, property);
  if (!current) return std::unexpected(current.error());
  if (*current == on) {
    log_.Info("adapter hci%d is already %s", *id, state);
    return {};
  }
  if (auto set = Write(*id, property, Value::Bool(on)); !set) {
    log_.Error("cannot set hci%d as %s : %+v", *id, state, set.error());
    return set;
  }
  if (property != "Discoverable") return {};
  std::uint64_t generation = 0;
  bool countdown = false;
  {
    std::lock_guard lock(mutex_);
    discoverable_ = on;
    if (on && !always_discoverable_) {
      countdown = true;
      generation = ++generation_;
    }
  }
  if (countdown) {
    log_.Info("starting discoverable countdown ...");
    StartCountdown(generation);
  }
  return {};
}

basekit::Result<void> BluezController::SetDiscoverableOn() { return SwitchFlag("Discoverable", true, "discoverable"); }
basekit::Result<void> BluezController::SetDiscoverableOff() { return SwitchFlag("Discoverable", false, "discoverable"); }
basekit::Result<void> BluezController::SetPairableOn() { return SwitchFlag("Pairable", true, "pairable"); }
basekit::Result<void> BluezController::SetPairableOff() { return SwitchFlag("Pairable", false, "pairable"); }

void BluezController::StartCountdown(std::uint64_t generation) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(countdowns_mutex_);
  std::erase_if(countdowns_, [](const Countdown& countdown) { return countdown.done->load(); });
  countdowns_.push_back({done, std::jthread([this, generation, done](std::stop_token stop) {
                           RunCountdown(generation, stop);
                           done->store(true);
                         })});
}

void BluezController::BroadcastDiscoverable(const std::string& time, int countdown) {
  BroadcastNotification({.Hostname = "", .MessageType = "discoverable", .Content = DiscoverableJson(time, countdown)});
}

// One discoverable period: "start", a count each second down to 0, then "end" with discoverable
// switched off. It ends early when discoverability ends (PowerOff, SetDiscoverableOff) or the
// period shrinks (always discoverable); a period started after it supersedes it silently.
void BluezController::RunCountdown(std::uint64_t generation, std::stop_token stop) {
  const int period = GetDiscoverableTime();
  BroadcastDiscoverable("start", period);
  log_.Info("starting discoverable timeout (%d seconds) ...", period);
  for (int i = 0;; ++i) {
    {
      std::lock_guard lock(mutex_);
      if (generation_ != generation) return;
      if (!discoverable_ || i >= discoverable_time_) break;
    }
    if (!clock_.SleepFor(1s, stop)) return;
    int count;
    {
      std::lock_guard lock(mutex_);
      if (generation_ != generation) return;
      if (!discoverable_) break;
      count = discoverable_time_ - i - 1;
    }
    if (count < 0) break;  // the period shrank below what has passed: no negative count
    BroadcastDiscoverable("countdown", count);
  }
  {
    std::lock_guard lock(mutex_);
    if (generation_ != generation) return;
    discoverable_ = false;
  }
  log_.Info("end discoverable timeout");
  auto status = GetAdapterStatus();
  if (!status || status->Discoverable) {
    (void)SetDiscoverableOff();
  } else {
    log_.Info("discoverable timeout ended, and device was already not discoverable");
  }
  BroadcastDiscoverable("end", 0);
}

basekit::Result<void> BluezController::SetAlias(const std::string& alias) {
  log_.Info("changing bluetooth alias to %s", alias);
  auto id = DefaultId();
  if (!id) return std::unexpected(id.error());
  const std::string cleaned = CleanAlias(alias);
  if (!ValidAlias(cleaned)) {
    basekit::Error invalid(basekit::Format(
        "invalid name '%s', an alias must contain only alphanumeric characters, hyphens and underscores", cleaned));
    log_.Error("cannot set alias : %+v", invalid);
    return std::unexpected(invalid);
  }
  log_.Debug("alias '%s' is valid", cleaned);
  if (auto set = Write(*id, "Alias", Value::String(cleaned)); !set) {
    log_.Error("cannot set alias to '%s' : %+v", cleaned, set.error());
    return set;
  }
  log_.Info("alias changed to %s correctly", alias);
  return {};
}

basekit::Result<void> BluezController::SetAlwaysDiscoverable(bool on) {
  log_.Info("setting always discoverable %t", on);
  int timeout;
  {
    std::lock_guard lock(mutex_);
    always_discoverable_ = on;
    discoverable_time_ = on ? 0 : kDiscoverablePeriod;
    timeout = discoverable_time_;
  }
  auto id = DefaultId();
  if (!id) return std::unexpected(id.error());
  return Write(*id, "DiscoverableTimeout", Value::Uint32(timeout));
}

basekit::Result<void> BluezController::SetSecurePairing(bool on) {
  log_.Info("setting secure pairing %t", on);
  std::lock_guard lock(mutex_);
  if (secure_pairing_ == on) {
    log_.Debug("secure pairing is already %t", on);
  } else {
    secure_pairing_ = on;
  }
  return {};
}

basekit::Result<void> BluezController::SetPassword(const std::string& password) {
  if (password.size() < kMinPinLength || password.size() > kMaxPinLength) {
    return basekit::Fail(basekit::Format("error: invalid password lenght %d (min %d , max %d)", password.size(),
                                         kMinPinLength, kMaxPinLength));
  }
  {
    std::lock_guard lock(mutex_);
    password_ = password;
  }
  if (agent_) agent_->SetPin(password);
  log_.Info("the pairing password changes");
  return {};
}

bool BluezController::GetAlwaysDiscoverable() {
  std::lock_guard lock(mutex_);
  return always_discoverable_;
}

int BluezController::GetDiscoverableTime() {
  std::lock_guard lock(mutex_);
  return discoverable_time_;
}

std::string BluezController::GetPassword() {
  std::lock_guard lock(mutex_);
  return password_;
}

bool BluezController::GetSecurePairing() {
  std::lock_guard lock(mutex_);
  return secure_pairing_;
}

basekit::Result<Status> BluezController::GetAdapterStatus() {
  int id;
  {
    std::lock_guard lock(mutex_);
    id = default_id_;
  }
  if (id < 0) return Status{};
  Status status;
  struct Field {
    const char* property;
    const char* failure;
    std::function<void(const Value&)> put;
  };
  const Field fields[] = {
      {"Alias", "cannot get alias : %+v", [&](const Value& v) { status.Alias = dbuskit::ToText(v); }},
      {"Name", "cannot get name : %+v", [&](const Value& v) { status.Name = dbuskit::ToText(v); }},
      {"Address", "cannot get MAC address : %+v", [&](const Value& v) { status.Mac = Upper(dbuskit::ToText(v)); }},
      {"Pairable", "cannot get pairable status : %+v", [&](const Value& v) { status.Pairable = dbuskit::BoolFromText(v); }},
      {"Discoverable", "cannot get discoverable status : %+v",
       [&](const Value& v) { status.Discoverable = dbuskit::BoolFromText(v); }},
      {"Powered", "cannot get power status : %+v", [&](const Value& v) { status.Powered = dbuskit::BoolFromText(v); }},
  };
  for (const auto& field : fields) {
    auto value = bus_->GetProperty(Adapter(id), field.property);
    if (!value) {
      log_.Error(field.failure, value.error());
      return std::unexpected(value.error());
    }
    field.put(*value);
  }
  std::lock_guard lock(mutex_);
  status.IsDongle = true;
  status.AlwaysDiscoverable = always_discoverable_;
  status.SecurePairing = secure_pairing_;
  status.Password = password_;
  return status;
}

Notice BluezController::ReturnAdapterStatusNotification() {
  auto status = GetAdapterStatus();
  if (!status) {
    log_.Error("error getting adapter info : %+v", status.error());
    return {.Hostname = "", .MessageType = "adapterchange", .Content = ""};
  }
  return AdapterChange(*status);
}

void BluezController::BroadcastNotification(Notice notice) {
  notice.Hostname = HostnameOrUnknown(&log_);
  registry_.Broadcast(notice);
}

void BluezController::DeleteClientChannel(int id) { registry_.Remove(id); }

}  // namespace btwarden
