#pragma once
// The controller against python3-dbusmock's BlueZ on a private bus, its adapters listed and powered
// through BlueZ's objects, its countdown on a manual clock, and a stream client that collects every
// notification.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "basekit/clock.h"
#include "basekit/logger.h"
#include "buspeers/dbusmock.h"
#include "buspeers/private_bus.h"
#include "nlohmann/json.hpp"
#include "progtest/temp_folder.h"
#include "src/bluez_controller.h"
#include "tests/lines.h"

namespace btwarden::testing {

using namespace std::chrono_literals;
using dbuskit::Value;

inline const std::string kHciconfig = std::string(VANTREL_SOURCE_DIR) + "/btwarden/devstack/hciconfig";

// A stream client of the registry that takes every notification at once and keeps it in order.
class Collector {
 public:
  explicit Collector(Registry& registry) : registry_(registry), client_(registry.Register()) {
    thread_ = std::jthread([this](std::stop_token stop) {
      for (;;) {
        auto notice = client_->queue.Receive(stop);
        if (!notice) return;
        got_.Send(std::move(*notice));
      }
    });
  }
  ~Collector() {
    thread_.request_stop();
    thread_.join();
    registry_.Remove(client_->id);
  }
  // The next notification, or an empty one after 30 s.
  Notice Next() { return got_.ReceiveFor(30s).value_or(Notice{}); }
  // The next notification of `type`, passing over the others.
  Notice Next(const std::string& type) {
    for (int i = 0; i < 1000; ++i) {
      Notice notice = Next();
      if (notice.MessageType == type || notice.MessageType.empty()) return notice;
    }
    return {};
  }

 private:
  Registry& registry_;
  std::shared_ptr<Registry::Client> client_;
  basekit::Channel<Notice> got_{100000};
  std::jthread thread_;
};

inline nlohmann::json Content(const Notice& notice) { return nlohmann::json::parse(notice.Content, nullptr, false); }

class BluezTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("BTWARDEN_HCICONFIG_LOG", folder.PathOf("hciconfig.log").c_str(), 1);
    FreshBluez();
  }
  void TearDown() override { controller.reset(); }

  // A new bus and BlueZ stand-in (hci0 and the phone), for each case of a table: the stand-in keeps
  // the agents of connections that have gone, which BlueZ drops.
  void FreshBluez() {
    controller.reset();
    ours.reset();
    bluez.reset();
    bus.reset();
    auto started = buspeers::PrivateBus::Start();
    ASSERT_TRUE(started) << started.error().Text();
    bus = std::move(*started);
    auto mock = buspeers::DbusMock::Bluez(*bus);
    ASSERT_TRUE(mock) << mock.error().Text();
    bluez = std::move(*mock);
    ours = bus->Connect().value();
  }

  ControllerSetup Config() {
    return {.registry = &registry, .secure_pairing = true, .pin = "123456", .always_discoverable = false,
            .hciconfig = kHciconfig,
            .connect = [this]() -> basekit::Result<std::unique_ptr<dbuskit::Bus>> {
              auto connection = bus->Connect();
              if (connection) controller_name = (*connection)->UniqueName();
              return connection;
            },
            .hci = BusHci, .clock = &clock, .log = &lines.log};
  }
  void Build() { Build(Config()); }
  void Build(const ControllerSetup& setup) {
    auto built = CreateNewBTC(setup);
    ASSERT_TRUE(built) << built.error().Text() << "\n" << bluez->Log();
    controller = *built;
  }

  dbuskit::Target AdapterObject(int id) const { return {"org.bluez", AdapterPath(id), "org.bluez.Adapter1"}; }
  Value Property(int id, const std::string& name) const {
    return ours->GetProperty(AdapterObject(id), name).value_or(Value::String("unreadable"));
  }
  void SetAddress(int id, const std::string& address) {
    ASSERT_TRUE(bluez->UpdateProperties(AdapterPath(id), "org.bluez.Adapter1",
                                        Value::PropertyDict({{"Address", Value::String(address)}})));
  }

  progtest::TempFolder folder{"btwarden_bluez"};
  Lines lines;
  basekit::ManualClock clock;
  Registry registry{lines.log};
  std::unique_ptr<buspeers::PrivateBus> bus;
  std::unique_ptr<buspeers::DbusMock> bluez;
  std::unique_ptr<dbuskit::Bus> ours;
  std::string controller_name;
  std::shared_ptr<BTController> controller;
};

}  // namespace btwarden::testing
