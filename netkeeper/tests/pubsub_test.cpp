// The state cache against Debian's connmand (veth eth0) and the ConnMan Wi-Fi stand-in, each on a
// private bus in the test's own namespace: loading, the watchers and their end, the subscribers'
// snapshots and their bound.

#include "src/services/pubsub.h"

#include <gtest/gtest.h>

#include "buspeers/connmand.h"
#include "buspeers/dbusmock.h"
#include "buspeers/private_bus.h"
#include "buspeers/tools.h"
#include "src/connman/operations.h"

namespace netkeeperd::services {
namespace {

using dbuskit::Value;

// Log lines of several tasks, read by the test.
class Lines {
 public:
  // Takes the lock because the logger calls this from the cache's tasks while the test thread may
  // be counting.
  void Add(std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  // Counts matching lines, not matches: a line that holds the text twice still adds 1.
  int Count(std::string_view text) const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const auto& line : lines_) count += line.find(text) != std::string::npos;
    return count;
  }
  // Returns a copy, so the caller can loop over it with the lock released while further lines come
  // in.
  std::vector<std::string> All() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class Cache : public testing::Test {
 protected:
  // A failed ASSERT here is fatal, so gtest skips the test body and no test meets a null daemon_
  // or bus_.
  void SetUp() override {
    auto bus = buspeers::PrivateBus::Start();
    ASSERT_TRUE(bus) << bus.error().Text();
    daemon_ = std::move(*bus);
    auto connection = daemon_->Connect();
    ASSERT_TRUE(connection) << connection.error().Text();
    bus_ = std::move(*connection);
    // With debug lines let through, a count of zero or a search for a secret covers the detailed
    // lines too.
    log_.SetLevel(basekit::LogLevel::kDebug);
  }

  // The callback captures this and reads daemon_ when it is called, so a cache must not outlive
  // the fixture. ASSERT cannot be used in a function that returns a value; a failure is therefore
  // recorded with EXPECT and handed on as null, which callers must check.
  std::unique_ptr<PubSub> NewCache() {
    auto cache = PubSub::New(bus_, log_, {.private_connection = [this] { return daemon_->Connect(); }});
    EXPECT_TRUE(cache) << cache.error().Text();
    return cache ? std::move(*cache) : nullptr;
  }

  // The next snapshot that `accept` takes, within a bound; none when the bound passes.
  template <class Queue, class Accept>
  static std::optional<typename decltype(std::declval<Queue&>().Receive())::value_type> Next(Queue& queue, Accept accept) {
    // The bound is on each wait, not on the whole search: at most 200 snapshots, each awaited for
    // up to 30 s. Snapshots that accept turns down are consumed, so a later Next cannot find them
    // again.
    for (int i = 0; i < 200; ++i) {
      auto got = queue.ReceiveFor(std::chrono::seconds(30));
      if (!got) return std::nullopt;
      if (accept(*got)) return *got;
    }
    return std::nullopt;
  }

  // The order of the members matters: log_ writes into lines_, and bus_ is a connection to the bus
  // of daemon_. Members are destroyed in reverse, so each user goes before what it uses.
  Lines lines_;
  basekit::Logger log_{basekit::LogStyle::kLeveled, [this](std::string_view line) { lines_.Add(line); }};
  std::unique_ptr<buspeers::PrivateBus> daemon_;
  std::shared_ptr<dbuskit::Bus> bus_;
  // Its token is handed to Start; request_stop on it is what ends the watchers.
  std::stop_source daemon_context_;
};

TEST_F(Cache, RealConnmandFollowsTheCableAndTheAddress) {
  auto connmand = buspeers::Connmand::Start(*daemon_, {.link_up = true});
  ASSERT_TRUE(connmand) << connmand.error().Text();
  // connmand lists the cable's service some time after it starts. The records are checked right
  // after Start, with no wait, so the service has to be there before the cache loads.
  ASSERT_TRUE(buspeers::WaitUntil([&] {
    auto services = connman::GetServices(*bus_, log_);
    return services && !services->empty();
  })) << (*connmand)->Log();
  auto cache = NewCache();
  ASSERT_TRUE(cache);
  ASSERT_TRUE(cache->Start(daemon_context_.get_token()));
  std::string service_path;
  {
    // The watchers run from Start on and may change the records, so they are read only under the
    // cache's lock.
    std::lock_guard lock(cache->Lock());
    ASSERT_EQ(cache->Techs().Records().size(), 1u);
    EXPECT_EQ(cache->Techs().Records()[0].message.name(), "Wired");
    ASSERT_EQ(cache->Services().Records().size(), 1u);
    service_path = cache->Services().Records()[0].path;
  }
  auto services = cache->SubscribeSvcs();
  auto technologies = cache->SubscribeTechs();
  // No wait is needed: subscribing itself queues a snapshot of the current state.
  auto first = services->TryReceive();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->services_size(), 1);
  EXPECT_TRUE(first->services(0).id().starts_with("ethernet_")) << first->services(0).id();
  ASSERT_TRUE(technologies->TryReceive());

  // The cable's technology goes off: its service is gone, and Powered follows.
  connman::TechnologyRecord wired;
  {
    // The record is copied out so that the calls to connmand below run without the cache's lock
    // held.
    std::lock_guard lock(cache->Lock());
    wired = cache->Techs().Records()[0];
  }
  ASSERT_TRUE(connman::TechnologyCalls(*bus_, wired, log_).Disable());
  // Next skips snapshots in between, since one switch can lead to several publications.
  EXPECT_TRUE(Next(*services, [](const auto& s) { return s.services_size() == 0; }));
  EXPECT_TRUE(Next(*technologies, [](const auto& t) { return !t.technologies(0).powered(); }));
  // And on again: the service comes back, appended.
  ASSERT_TRUE(connman::TechnologyCalls(*bus_, wired, log_).Enable());
  auto back = Next(*services, [](const auto& s) { return s.services_size() == 1; });
  ASSERT_TRUE(back) << (*connmand)->Log();
  // A snapshot carries only the last part of the object path as id; putting the prefix back must
  // give the path seen before the switch, so it is the same service.
  EXPECT_EQ("/net/connman/service/" + back->services(0).id(), service_path);

  // A manual address brings the service to ready, and the snapshots follow.
  connman::ServiceRecord service;
  // The predicate takes the lock anew on each try, which lets the watchers in between tries. The
  // pointer refers to the cache's own record, so the record is copied before the lock goes.
  ASSERT_TRUE(buspeers::WaitUntil([&] {
    std::lock_guard lock(cache->Lock());
    auto* found = cache->Services().FindByPath(service_path);
    if (found != nullptr) service = *found;
    return found != nullptr;
  }));
  // Only the local copy is edited here. ApplyIPv4 sends it to connmand, and the cache learns of
  // the address from the signals that follow.
  auto* config = service.message.mutable_ipv4_configuration();
  config->set_method("manual");
  config->set_address("10.1.2.3");
  config->set_netmask("255.255.255.0");
  config->set_gateway("10.1.2.1");
  ASSERT_TRUE(connman::ServiceCalls(*bus_, service, log_).ApplyIPv4());
  // State and address are separate properties and may change in separate snapshots; the wait ends
  // at the first one that shows both.
  auto ready = Next(*services, [](const auto& s) {
    return s.services_size() == 1 && s.services(0).state() == "ready" && s.services(0).ipv4().address() == "10.1.2.3";
  });
  EXPECT_TRUE(ready) << (*connmand)->Log();

  // The end of the daemon's context ends the three watchers, each saying so once.
  cache->UnsubscribeSvcs(services);
  cache->UnsubscribeSvcs(services);  // a second time does nothing
  EXPECT_EQ(lines_.Count("closing service chan ..."), 1);
  EXPECT_TRUE(services->Closed());
  // StopWatchers comes before the counts so that the watchers' last lines have been logged by
  // then.
  daemon_context_.request_stop();
  cache->StopWatchers();
  for (const char* line : {"received stop signal : closing technology watcher routine",
                           "received stop signal : closing service properties watcher routine",
                           "received stop signal : closing service changed watcher routine"}) {
    EXPECT_EQ(lines_.Count(line), 1) << line;
  }
}

TEST_F(Cache, TheStandInsChangesAndSignalsOfAnotherForm) {
  auto standin = buspeers::DbusMock::ConnmanWifi(*daemon_);
  ASSERT_TRUE(standin) << standin.error().Text();
  auto cache = NewCache();
  ASSERT_TRUE(cache);
  // The agent is registered with ConnMan by the cache, from the cache's connection.
  auto agents = (*standin)->Call("/", "net.connman.Mock", "Agents").value();
  // Start has not been called yet, so the registration is the work of New.
  ASSERT_EQ(agents.at(0).Children().size(), 1u);
  EXPECT_EQ(agents.at(0).Children()[0],
            Value::Struct({Value::String(bus_->UniqueName()), Value::ObjectPath(connman::kAgentPath)}));
  ASSERT_TRUE(cache->Start(daemon_context_.get_token()));
  auto services = cache->SubscribeSvcs();
  auto technologies = cache->SubscribeTechs();
  auto first = technologies->TryReceive();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->technologies_size(), 2);
  for (const auto& technology : first->technologies()) EXPECT_EQ(technology.tethering_passphrase(), "");
  // The first snapshots are taken off both queues here, so whatever arrives later stems from a
  // change.
  ASSERT_TRUE(services->TryReceive());

  // Signals not of ConnMan's form, and for paths not cached, publish nothing; the next real change does.
  const std::string wifi = "/net/connman/technology/wifi";
  using Message = dbuskit::Message;
  // The handlers are called directly on the test's thread, so their effect can be checked at once
  // with TryReceive. This first signal lacks the value argument; the next two are well formed but
  // name unknown paths, and the last carries a string instead of the lists of services.
  cache->HandleTechnologyPropertyChange(Message{"", wifi, "net.connman.Technology", "PropertyChanged", {Value::String("Powered")}});
  cache->HandleTechnologyPropertyChange(Message{"", "/net/connman/technology/p2p", "net.connman.Technology",
                                                "PropertyChanged", {Value::String("Powered"), Value::Variant(Value::Bool(true))}});
  cache->HandleServicePropertyChange(Message{"", "/net/connman/service/gone", "net.connman.Service", "PropertyChanged",
                                             {Value::String("State"), Value::Variant(Value::String("ready"))}});
  cache->HandleServicesChanged(Message{"", "/", "net.connman.Manager", "ServicesChanged", {Value::String("x")}});
  EXPECT_FALSE(technologies->TryReceive());
  ASSERT_TRUE((*standin)->EmitSignal(wifi, "net.connman.Technology", "PropertyChanged", "sv",
                                     {Value::String("Tethering"), Value::Bool(true)}));
  // The first snapshot to arrive must already show the change. One published by the signals above
  // would come first and show tethering off.
  auto tethering = technologies->ReceiveFor(std::chrono::seconds(30));
  ASSERT_TRUE(tethering);
  EXPECT_TRUE(tethering->technologies(1).tethering());
  EXPECT_EQ(lines_.Count("could not find technology /net/connman/technology/p2p"), 1);
  EXPECT_EQ(lines_.Count("cannot update property of tech /net/connman/service/gone : tech not found"), 1);
  EXPECT_FALSE(services->TryReceive());

  // A new service is appended, a removed one taken out; one publication each.
  const std::string added = "/net/connman/service/wifi_0a0b0c0d0e0f_4e6577_managed_none";
  ASSERT_TRUE((*standin)->Call("/", "net.connman.Mock", "AddService",
                               {Value::ObjectPath(added), Value::PropertyDict({{"Name", Value::String("New")},
                                                                               {"Type", Value::String("wifi")}})}));
  // ReceiveFor rather than Next: a second publication of the same change would be taken by the
  // next receive, which expects 3 services, and fail there.
  auto with_new = services->ReceiveFor(std::chrono::seconds(30));
  ASSERT_TRUE(with_new);
  ASSERT_EQ(with_new->services_size(), 4);
  EXPECT_EQ(with_new->services(3).name(), "New");
  ASSERT_TRUE((*standin)->Call("/", "net.connman.Mock", "RemoveService", {Value::ObjectPath(added)}));
  auto without = services->ReceiveFor(std::chrono::seconds(30));
  ASSERT_TRUE(without);
  EXPECT_EQ(without->services_size(), 3);

  // A psk Connect through the cache's agent: the stand-in gets the pass phrase.
  connman::ServiceRecord home;
  {
    std::lock_guard lock(cache->Lock());
    home = *cache->Services().FindByName("Home");
  }
  ASSERT_TRUE(connman::ServiceCalls(*bus_, home, log_).Connect(cache->agent(), "home-pass-9"));
  auto inputs = (*standin)->Call("/", "net.connman.Mock", "Inputs").value();
  EXPECT_EQ(inputs.at(0).Children().back().Find("Passphrase")->Unwrapped(), Value::String("home-pass-9"));
  EXPECT_TRUE(Next(*services, [](const auto& s) { return s.services_size() == 3 && s.services(1).state() == "ready"; }));

  // Runs after the Connect so that the lines logged during the agent's exchange are searched as
  // well.
  for (const auto& line : lines_.All()) {
    EXPECT_EQ(line.find("home-pass-9"), std::string::npos) << line;
    EXPECT_EQ(line.find("ap-secret-1"), std::string::npos) << line;
  }
  // A second cache cannot take the agent's name.
  auto other = daemon_->Connect();
  // A fresh connection is needed: the name belongs to the connection in bus_, and only another
  // connection competes for it. The first cache must still be alive here.
  ASSERT_TRUE(other);
  auto second = PubSub::New(std::shared_ptr<dbuskit::Bus>(std::move(*other)), log_);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Text(), "could not register agent, name already taken");
}

TEST_F(Cache, ASubscriberThatNeverReadsIsEndedAndTheOthersMissNothing) {
  auto standin = buspeers::DbusMock::ConnmanWifi(*daemon_);
  ASSERT_TRUE(standin) << standin.error().Text();
  auto cache = NewCache();
  ASSERT_TRUE(cache);
  ASSERT_TRUE(cache->Start(daemon_context_.get_token()));
  // Its first snapshot stays unread and takes up one place. With room for 1000, publications 1 to
  // 999 fill the queue and number 1000 finds it full.
  auto stalled = cache->SubscribeTechs();
  auto reader = cache->SubscribeTechs();
  // Emptied first, so that pass n of the loop finds exactly publication n.
  ASSERT_TRUE(reader->TryReceive());
  // Each publication carries its number in the counters of eth0.
  for (int64_t n = 1; n <= static_cast<int64_t>(kSubscriberRoom) + 5; ++n) {
    // Snapshots report the counter in units of 1048576 bytes: for n = 3 the stored 3145728 must
    // come out as rx 3.
    cache->counters().Store("eth0", {n * 1048576, 0});
    cache->PublishTechs(Publisher::kQuiet);
    auto got = reader->TryReceive();
    ASSERT_TRUE(got) << n;
    ASSERT_EQ(got->technologies(0).rx(), n);
  }
  // The stalled queue holds its first 1000 snapshots and is closed.
  EXPECT_TRUE(stalled->Closed());
  // Closing a queue does not discard its content; TryReceive hands out what is held and then
  // returns nothing.
  int held = 0;
  while (stalled->TryReceive()) ++held;
  EXPECT_EQ(held, static_cast<int>(kSubscriberRoom));
  // Logged once, although further publications followed the one that ended the queue.
  EXPECT_EQ(lines_.Count("snapshots behind, ending its stream"), 1);
  cache->UnsubscribeTechs(stalled);  // already gone: nothing happens
  EXPECT_EQ(lines_.Count("closing tech chan"), 0);
}

}  // namespace
}  // namespace netkeeperd::services
