// The controller against BlueZ's stand-in: the default adapter's choice, adapters that come and go,
// each operation and its "already" path, the countdown on the manual clock, the agent, the device
// watcher and the device operations.

#include <fstream>

#include "tests/fixture.h"

namespace btwarden::testing {
namespace {

const std::string kPhone = buspeers::kPhoneAddress;
const std::string kPhonePath = buspeers::kPhonePath;

// Adds an adapter the way a plugged-in dongle appears: unpowered.
void AddUnpoweredAdapter(buspeers::DbusMock& bluez, const std::string& name) {
  ASSERT_TRUE(bluez.AddMethod("/", "org.bluez.Mock", "AddUnpoweredAdapter", "s", "",
                              "self.AddAdapter(args[0], 'dongle')\n"
                              "objects['/org/bluez/' + args[0]].props['org.bluez.Adapter1']['Powered'] = False"));
  ASSERT_TRUE(bluez.Call("/", "org.bluez.Mock", "AddUnpoweredAdapter", {Value::String(name)}));
}

// Addresses starting like the first entry count as on-board. With three adapters, hci1 and hci2
// both qualify and the later one wins; when none qualifies, hci0 is taken.
TEST_F(BluezTest, TheDefaultAdapterIsTheLastOneNotOnBoard) {
  struct Case {
    const char* name;
    std::vector<std::string> addresses;  // of hci0, hci1, ...
    int chosen;
  };
  const Case cases[] = {
      {"on-board and another", {"DC:A6:32:00:00:01", "00:1A:7D:DA:71:13"}, 1},
      {"three adapters", {"dc:a6:32:00:00:01", "00:1A:7D:DA:71:13", "00:1A:7D:DA:71:14"}, 2},
      {"both on-board", {"DC:A6:32:00:00:01", "E4:5F:01:00:00:02"}, 0},
      {"one", {"00:1A:7D:DA:71:13"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshBluez();
    for (std::size_t id = 1; id < c.addresses.size(); ++id) {
      ASSERT_TRUE(bluez->Call("/", "org.bluez.Mock", "AddAdapter", {Value::String(AdapterName(id)), Value::String("x")}));
    }
    // The addresses must be in place before Build, as the controller picks its default while it is
    // being built.
    for (std::size_t id = 0; id < c.addresses.size(); ++id) SetAddress(static_cast<int>(id), c.addresses[id]);
    Build();
    auto status = controller->GetAdapterStatus();
    ASSERT_TRUE(status) << status.error().Text();
    std::string upper = c.addresses[c.chosen];
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(status->Mac, upper);
    EXPECT_TRUE(lines.Holds("Default adapter : hci" + std::to_string(c.chosen)));
  }
}

// Follows the default from hci0 to a plugged-in hci1, back to hci0 when hci1 goes, and to nothing
// when hci0 goes too. Each step waits for its "adapterchange" notice, which is sent after the
// default has moved.
TEST_F(BluezTest, AdaptersThatComeAndGoMoveTheDefault) {
  Build();
  Collector stream(registry);
  AddUnpoweredAdapter(*bluez, "hci1");
  Notice added = stream.Next("adapterchange");
  auto status = Content(added);
  ASSERT_TRUE(status.is_object()) << added.Content;
  EXPECT_EQ(status["Mac"], "01:02:03:04:05:06");  // the stand-in's address of hci1
  // The adapter appeared unpowered, so this shows that becoming the default also switched it on.
  EXPECT_EQ(status["Powered"], true);
  // The broadcast status leaves the PIN out.
  EXPECT_EQ(status["Password"], "");
  EXPECT_EQ(added.Hostname, HostnameOrUnknown());
  EXPECT_EQ(Property(1, "Powered"), Value::Bool(true));

  ASSERT_TRUE(bluez->Call("/", "org.bluez.Mock", "RemoveAdapter", {Value::String("hci1")}));
  EXPECT_EQ(Content(stream.Next("adapterchange"))["Mac"], "00:01:02:03:04:05");

  ASSERT_TRUE(bluez->Call("/", "org.bluez.Mock", "RemoveAdapter", {Value::String("hci0")}));
  // With no adapter left, the notice carries the JSON of a default-constructed Status.
  EXPECT_EQ(stream.Next("adapterchange").Content, StatusJson(Status{}));
  auto none = controller->PowerOn();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "no adapter found");
  // Without an adapter the reads still succeed, with empty values, while an operation such as
  // PowerOn fails.
  EXPECT_EQ(controller->GetAdapterStatus().value(), Status{});
  EXPECT_TRUE(controller->ListDevices().value().empty());
}

// Runs each switch twice, then covers the alias rules, the discoverable timeout and the PIN limits
// on the same controller.
TEST_F(BluezTest, OperationsAndTheirAlreadyPaths) {
  Build();
  struct Case {
    const char* name;
    std::function<basekit::Result<void>()> operation;
    const char* property;
    Value after;
    const char* already;
  };
  BTController& c = *controller;
  // The order matters: each row must start from the opposite state, so that its first call really
  // changes the property. Power and pairable start on and are switched off first; discoverable
  // starts off.
  const Case cases[] = {
      {"PowerOff", [&] { return c.PowerOff(); }, "Powered", Value::Bool(false), "adapter power is already OFF"},
      {"PowerOn", [&] { return c.PowerOn(); }, "Powered", Value::Bool(true), "adapter power is already ON"},
      {"SetPairableOff", [&] { return c.SetPairableOff(); }, "Pairable", Value::Bool(false),
       "adapter hci0 is already non-pairable"},
      {"SetPairableOn", [&] { return c.SetPairableOn(); }, "Pairable", Value::Bool(true),
       "adapter hci0 is already pairable"},
      {"SetDiscoverableOn", [&] { return c.SetDiscoverableOn(); }, "Discoverable", Value::Bool(true),
       "adapter hci0 is already discoverable"},
      {"SetDiscoverableOff", [&] { return c.SetDiscoverableOff(); }, "Discoverable", Value::Bool(false),
       "adapter hci0 is already non-discoverable"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    ASSERT_TRUE(each.operation());
    EXPECT_EQ(Property(0, each.property), each.after);
    // The first call must take the changing path, so its "already" line may not be in the log yet;
    // the second call must add it and leave the property alone.
    EXPECT_FALSE(lines.Holds(each.already));
    ASSERT_TRUE(each.operation());
    EXPECT_EQ(Property(0, each.property), each.after);
    EXPECT_TRUE(lines.Holds(each.already));
  }

  struct AliasCase {
    std::string requested;
    std::string applied;  // empty: refused
  };
  // Outer spaces are trimmed and inner ones become underscores. A name with non-ASCII bytes is
  // refused, and so is one of spaces only, which trims to nothing.
  const AliasCase aliases[] = {
      {"  living room amp  ", "living_room_amp"},
      {"amp-2_b", "amp-2_b"},
      {"\xC3\xA4mp", ""},
      {"   ", ""},
  };
  for (const auto& alias : aliases) {
    SCOPED_TRACE(alias.requested);
    auto set = c.SetAlias(alias.requested);
    if (alias.applied.empty()) {
      ASSERT_FALSE(set);
      EXPECT_TRUE(set.error().Text().starts_with("invalid name '")) << set.error().Text();
    } else {
      ASSERT_TRUE(set) << set.error().Text();
      EXPECT_EQ(Property(0, "Alias"), Value::String(alias.applied));
    }
  }

  ASSERT_TRUE(c.SetAlwaysDiscoverable(true));
  // A timeout of 0 means that BlueZ never ends discoverability by itself; switching the mode off
  // brings back 180 seconds.
  EXPECT_EQ(Property(0, "DiscoverableTimeout"), Value::Uint32(0));
  EXPECT_EQ(c.GetDiscoverableTime(), 0);
  ASSERT_TRUE(c.SetAlwaysDiscoverable(false));
  EXPECT_EQ(Property(0, "DiscoverableTimeout"), Value::Uint32(180));

  // 21 and 5 bytes lie just outside the limits and leave the PIN as it was; 20 bytes is the
  // longest that is accepted.
  EXPECT_FALSE(c.SetPassword(std::string(21, '9')));
  EXPECT_FALSE(c.SetPassword("12345"));
  EXPECT_EQ(c.GetPassword(), "123456");
  ASSERT_TRUE(c.SetPassword(std::string(20, '9')));
  ASSERT_TRUE(c.SetSecurePairing(false));
  auto status = c.GetAdapterStatus().value();
  EXPECT_EQ(status.Password, std::string(20, '9'));
  EXPECT_FALSE(status.SecurePairing);
  EXPECT_TRUE(status.IsDongle);
  EXPECT_EQ(status.Name, "amplifier");
  // The status read directly holds the PIN, but the one meant for broadcasting has it blanked.
  EXPECT_EQ(Content(c.ReturnAdapterStatusNotification())["Password"], "");
  // No log line may contain a run of the new PIN's digits.
  for (const auto& line : lines.All()) EXPECT_EQ(line.find("999999"), line.npos) << line;
}

// Walks through a whole period on the manual clock: "start" with 180, then 180 ticks counting 179
// down to 0, then "end".
TEST_F(BluezTest, ACountdownCountsThePeriodDownThenEndsDiscoverability) {
  Build();
  Collector stream(registry);
  ASSERT_TRUE(controller->SetDiscoverableOn());
  EXPECT_EQ(stream.Next().Content, DiscoverableJson("start", 180));
  for (int count = 179; count >= 0; --count) {
    // The clock may advance only once the countdown is asleep; a step made earlier could be missed
    // by the sleep that follows, and the test would hang waiting for the next count.
    clock.WaitForSleepers(1);
    clock.Advance(1s);
    ASSERT_EQ(stream.Next().Content, DiscoverableJson("countdown", count));
  }
  // The clock is not advanced again, so "end" must follow the count of 0 without another tick.
  EXPECT_EQ(stream.Next().Content, DiscoverableJson("end", 0));  // right after the count of 0
  EXPECT_EQ(Property(0, "Discoverable"), Value::Bool(false));
}

// Breaks off a running countdown in two ways and expects "end" at the next tick, in place of a
// further count.
TEST_F(BluezTest, ACountdownEndsWithinATick) {
  struct Case {
    const char* name;
    std::function<void(BTController&)> interrupt;
  };
  const Case cases[] = {
      {"always discoverable switched on", [](BTController& c) { ASSERT_TRUE(c.SetAlwaysDiscoverable(true)); }},
      {"power off", [](BTController& c) { ASSERT_TRUE(c.PowerOff()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshBluez();
    Build();
    Collector stream(registry);
    ASSERT_TRUE(controller->SetDiscoverableOn());
    EXPECT_EQ(stream.Next().Content, DiscoverableJson("start", 180));
    // Nine ticks, counts 179 to 171, so the countdown is well under way but far from finished.
    for (int count = 179; count > 170; --count) {
      clock.WaitForSleepers(1);
      clock.Advance(1s);
      ASSERT_EQ(stream.Next().Content, DiscoverableJson("countdown", count));
    }
    // The interruption comes while the countdown sleeps. The single tick after it must bring "end"
    // with 0, where an undisturbed countdown would send 170.
    clock.WaitForSleepers(1);
    c.interrupt(*controller);
    clock.Advance(1s);
    EXPECT_EQ(stream.Next().Content, DiscoverableJson("end", 0));
    // Discoverability is off at the end in both cases, also when always-discoverable was the
    // interruption.
    EXPECT_EQ(Property(0, "Discoverable"), Value::Bool(false));
  }
}

// In this mode the adapter becomes discoverable with a timeout of 0, and nothing is left to count.
TEST_F(BluezTest, AlwaysDiscoverableStartsNoCountdown) {
  ControllerSetup setup = Config();
  setup.always_discoverable = true;
  Build(setup);
  ASSERT_TRUE(controller->SetAlwaysDiscoverable(true));
  ASSERT_TRUE(controller->SetDiscoverableOn());
  EXPECT_EQ(Property(0, "Discoverable"), Value::Bool(true));
  EXPECT_EQ(Property(0, "DiscoverableTimeout"), Value::Uint32(0));
  // A countdown would sleep on the manual clock, so no sleepers means that none was started.
  EXPECT_EQ(clock.Sleepers(), 0u);
}

// The stand-in asks the agent as BlueZ does, without waiting for the answer (BlueZ goes on serving
// meanwhile, so the agent can mark the device trusted); AgentAnswers lists what came back.
void TeachTheStandInToAsk(buspeers::DbusMock& bluez) {
  // The Python body sends RequestPinCode with call_async and returns at once; the two handlers add
  // "pin ..." or "error ..." to a list when the answer comes. The list is created on the first
  // call and kept afterwards, so answers pile up over the whole test.
  ASSERT_TRUE(bluez.AddMethod(
      "/", "org.bluez.Mock", "AskAgent", "sso", "",
      "answers = self.__dict__.setdefault('agent_answers', [])\n"
      "self.connection.call_async(args[0], args[1], 'org.bluez.Agent1', 'RequestPinCode', 'o', [args[2]],\n"
      "    reply_handler=lambda pin, a=answers: a.append('pin ' + str(pin)),\n"
      "    error_handler=lambda e, a=answers: a.append('error ' + e.get_dbus_name()))"));
  // Reads the same list, or gives an empty one if nothing has been asked yet.
  ASSERT_TRUE(bluez.AddMethod("/", "org.bluez.Mock", "AgentAnswers", "", "as",
                              "ret = self.__dict__.get('agent_answers', [])"));
}

TEST_F(BluezTest, TheAgentAnswersOnlyBluez) {
  Build();
  TeachTheStandInToAsk(*bluez);
  const dbuskit::Target phone{"org.bluez", kPhonePath, "org.bluez.Device1"};

  // Another process on the bus: refused, and nothing trusted.
  auto stranger = bus->Connect().value();
  // Both request kinds must be refused for a caller that does not own the BlueZ name.
  for (const char* request : {"RequestPinCode", "RequestPasskey"}) {
    auto refused = stranger->Call({controller_name, kAgentPath, "org.bluez.Agent1"}, request,
                                  {Value::ObjectPath(kPhonePath)});
    ASSERT_FALSE(refused) << request;
    EXPECT_EQ(refused.error().Text(), "Rejected");
  }
  EXPECT_EQ(ours->GetProperty(phone, "Trusted").value(), Value::Bool(false));

  // The argument is the total number of answers expected so far, not the number for this call:
  // ask(2) waits until the list holds two and returns the last.
  const auto ask = [&](int answers) -> std::string {
    if (!bluez->Call("/", "org.bluez.Mock", "AskAgent",
                     {Value::String(controller_name), Value::ObjectPath(kAgentPath), Value::ObjectPath(kPhonePath)})) {
      return "not asked";
    }
    // Polls up to 600 times with 50 ms between, so it gives up after about 30 seconds.
    for (int i = 0; i < 600; ++i) {
      auto got = bluez->Call("/", "org.bluez.Mock", "AgentAnswers").value();
      if (static_cast<int>(got.at(0).Children().size()) >= answers) return *got.at(0).Children().back().Text();
      std::this_thread::sleep_for(50ms);
    }
    return "no answer";
  };
  EXPECT_EQ(ask(1), "pin 123456");
  EXPECT_EQ(ours->GetProperty(phone, "Trusted").value(), Value::Bool(true));
  EXPECT_FALSE(controller->SetPassword(std::string(21, '4')));
  // The 21-byte PIN was refused just before, so the agent must still answer with the old one.
  EXPECT_EQ(ask(2), "pin 123456");
  ASSERT_TRUE(controller->SetPassword("654321"));
  // An accepted PIN is used for the next request, without registering the agent again.
  EXPECT_EQ(ask(3), "pin 654321");

  auto calls = bluez->GetCalls("/org/bluez").value();
  ASSERT_GE(calls.size(), 2u);
  // The order is part of the check: an agent has to be registered before it can be made the
  // default.
  EXPECT_EQ(calls[0].method, "RegisterAgent");
  EXPECT_EQ(calls[0].args, (std::vector<Value>{Value::ObjectPath(kAgentPath), Value::String("KeyboardDisplay")}));
  EXPECT_EQ(calls[1].method, "RequestDefaultAgent");
  // Building the controller ran hciconfig once, to set sspmode to 0 on hci0.
  EXPECT_EQ(folder.Read("hciconfig.log"), "hciconfig [hci0] [sspmode] [0]\n");
  for (const auto& line : lines.All()) EXPECT_EQ(line.find("654321"), line.npos) << line;
}

// Breaks one step of the construction per case. Each must return an error, log its cause and give
// up the bus name.
TEST_F(BluezTest, AFailedConstructionLeavesNothingOnTheBus) {
  struct Case {
    const char* name;
    std::function<void(ControllerSetup&)> breaks;
    const char* logged;
  };
  const Case cases[] = {
      {"sspmode", [](ControllerSetup& s) { s.hciconfig = "/bin/false"; }, "cannot set sspmode to 0 on hci0 : exit status 1"},
      {"adapter list",
       [](ControllerSetup& s) {
         // Replaces the factory of the HCI device access with one whose Count fails, so the
         // adapter list cannot be read; Up and Down do nothing and succeed.
         s.hci = [](dbuskit::Bus&) {
           struct Broken final : HciDevices {
             basekit::Result<int> Count() override { return basekit::Fail("socket: address family not supported by protocol"); }
             basekit::Result<void> Up(int) override { return {}; }
             basekit::Result<void> Down(int) override { return {}; }
           };
           return std::unique_ptr<HciDevices>(new Broken());
         };
       },
       "cannot get adapters list : socket: address family not supported by protocol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new setup, so the damage done by one does not carry over to the
    // next.
    ControllerSetup setup = Config();
    c.breaks(setup);
    EXPECT_FALSE(CreateNewBTC(setup));
    EXPECT_TRUE(lines.Holds(c.logged));
    EXPECT_FALSE(bus->HasOwner(controller_name));  // the connection is closed, and the agent with it
  }
}

// Connecting and disconnecting the phone changes "Connected" of Device1, which is announced as
// "pairing"; the media interface's change is announced as "connection".
TEST_F(BluezTest, DeviceEventsBecomeNotifications) {
  Build();
  Collector stream(registry);
  ASSERT_TRUE(bluez->Call("/", "org.bluez.Mock", "ConnectDevice", {Value::String("hci0"), Value::String(kPhone)}));
  EXPECT_EQ(stream.Next("pairing").Content, PairingJson(true, "Phone", kPhone));
  ASSERT_TRUE(bluez->Call("/", "org.bluez.Mock", "DisconnectDevice", {Value::String("hci0"), Value::String(kPhone)}));
  EXPECT_EQ(stream.Next("pairing").Content, PairingJson(false, "Phone", kPhone));

  // A change of Paired alone says nothing: the next notification is the media profile's.
  ASSERT_TRUE(bluez->UpdateProperties(kPhonePath, "org.bluez.Device1", Value::PropertyDict({{"Paired", Value::Bool(true)}})));
  // The signal is emitted by hand with the three usual arguments: the interface name, the changed
  // properties and the invalidated ones.
  ASSERT_TRUE(bluez->EmitSignal(kPhonePath, "org.freedesktop.DBus.Properties", "PropertiesChanged", "sa{sv}as",
                                {Value::String("org.bluez.MediaControl1"),
                                 Value::PropertyDict({{"Connected", Value::Bool(true)}}), Value::Strings({})}));
  // Next is called without a type here, so a notice wrongly caused by the Paired change would be
  // caught instead of skipped.
  Notice next = stream.Next();
  EXPECT_EQ(next.MessageType, "connection");
  EXPECT_EQ(next.Content, ConnectionJson(true, "Phone", kPhone));
}

// Uses the phone that the fixture provides and adds a tablet, then removes one device by address
// and the rest together.
TEST_F(BluezTest, DevicesAreListedAndRemoved) {
  Build();
  ASSERT_TRUE(bluez->Call("/", "org.bluez.Mock", "AddDevice",
                          {Value::String("hci0"), Value::String("AA:BB:CC:DD:EE:00"), Value::String("Tablet")}));
  auto devices = controller->ListDevices();
  ASSERT_TRUE(devices) << devices.error().Text();
  ASSERT_EQ(devices->size(), 2u);
  // The tablet was added last but comes first, so the order does not depend on when a device was
  // added.
  EXPECT_EQ(devices->at(0), (Device{.Name = "Tablet", .Mac = "AA:BB:CC:DD:EE:00"}));  // in object-path order
  EXPECT_EQ(devices->at(1), (Device{.Name = "Phone", .Mac = kPhone}));

  // An address that no device has is an error that names it, not a silent success.
  auto unknown = controller->RemoveDevice("11:22:33:44:55:66");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(), "device 11:22:33:44:55:66 not found");

  // The address is given in lower case to show that the lookup ignores case.
  std::string lower = kPhone;
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  ASSERT_TRUE(controller->RemoveDevice(lower));
  EXPECT_EQ(controller->ListDevices().value(), (std::vector<Device>{{.Name = "Tablet", .Mac = "AA:BB:CC:DD:EE:00"}}));
  auto calls = bluez->GetCalls("/org/bluez/hci0").value();
  ASSERT_FALSE(calls.empty());
  // BlueZ removes a device through its adapter, so the call is recorded on hci0 with the device's
  // object path as the argument.
  EXPECT_EQ(calls.back().method, "RemoveDevice");
  EXPECT_EQ(calls.back().args, (std::vector<Value>{Value::ObjectPath(kPhonePath)}));

  ASSERT_TRUE(controller->RemoveAllDevices());
  EXPECT_TRUE(controller->ListDevices().value().empty());
  // A second removal finds nothing to remove; it must still succeed and leaves just a log line.
  ASSERT_TRUE(controller->RemoveAllDevices());
  EXPECT_TRUE(lines.Holds("devices list alredy empty"));
}

}  // namespace
}  // namespace btwarden::testing
