#pragma once
// The network state cache: ConnMan's technologies and services, loaded at start and kept current by
// three signal watchers, and the subscribers of the two streams, each of which gets a fresh snapshot
// after every change. The servers read the lists under Lock() and publish their own changes through
// the same two publications.
//
//   auto cache = PubSub::New(bus, log, {.connmanctl = "/usr/bin/connmanctl"});
//   if (auto started = (*cache)->Start(daemon.get_token()); !started) log.Fatal("%s", started.error());
//   auto queue = (*cache)->SubscribeSvcs();          // holds the current list already
//
// Lock order: a publication mutex, then Lock(). No D-Bus call, command or wait for a queue happens
// while Lock() is held.

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "basekit/channel.h"
#include "basekit/error.h"
#include "basekit/logger.h"
#include "dbuskit/bus.h"
#include "src/connman/agent.h"
#include "src/connman/lists.h"
#include "src/utils/counters.h"

namespace netkeeperd::services {

using TechnologiesQueue = basekit::Channel<netkeeper::Technologies>;
using ServicesQueue = basekit::Channel<netkeeper::Services>;

// How many snapshots a subscriber may be behind before it is ended.
inline constexpr std::size_t kSubscriberRoom = 1000;

struct PubSubOptions {
  std::string connmanctl = "/usr/bin/connmanctl";
  // The kernel's forwarding flag, asked once per technologies publication, outside the lock.
  std::function<bool()> ipv4_forwarding = [] { return false; };
  // Opens each watcher's private connection; the system bus without.
  std::function<basekit::Result<std::unique_ptr<dbuskit::Bus>>()> private_connection = [] {
    return dbuskit::Bus::PrivateSystem();
  };
  // The system's interfaces and addresses, for the hardware addresses of the technologies.
  std::map<std::string, std::string> (*list_interfaces)() = nullptr;
};

// Who publishes the technologies: the watcher logs "publishing technologies", an rpc logs one line
// per subscriber, the counters task nothing.
enum class Publisher { kWatcher, kRpc, kQuiet };

class PubSub {
 public:
  // Registers the agent with ConnMan (RegisterAgent of the manager) after taking its name; the first
  // failing step's error, and no cache.
  static basekit::Result<std::unique_ptr<PubSub>> New(std::shared_ptr<dbuskit::Bus> bus, basekit::Logger& log,
                                                       PubSubOptions options = {});
  ~PubSub();
  PubSub(const PubSub&) = delete;
  PubSub& operator=(const PubSub&) = delete;

  // Loads both lists and starts the three watchers, which end when `daemon` is stopped. A failed load
  // is logged and leaves the cache without watchers (success); a watcher connection that cannot be
  // opened is the error, whose text is the fatal line.
  basekit::Result<void> Start(std::stop_token daemon);
  // Ends the watchers now (the destructor does too).
  void StopWatchers();

  std::shared_ptr<TechnologiesQueue> SubscribeTechs();
  void UnsubscribeTechs(const std::shared_ptr<TechnologiesQueue>& queue);
  std::shared_ptr<ServicesQueue> SubscribeSvcs();
  void UnsubscribeSvcs(const std::shared_ptr<ServicesQueue>& queue);

  void PublishTechs(Publisher publisher = Publisher::kWatcher);
  // Ends with the connection priority rule.
  void PublishServices();

  // The cache, for the servers: hold Lock() while reading or changing any of these.
  std::mutex& Lock() { return lock_; }
  connman::TechnologyList& Techs() { return techs_; }
  connman::ServiceList& Services() { return services_; }
  // Replies built under Lock().
  netkeeper::Technologies TechnologiesSnapshot();
  netkeeper::Services ServicesSnapshot();

  connman::Agent& agent() { return *agent_; }
  dbuskit::Bus& bus() { return *bus_; }
  std::shared_ptr<dbuskit::Bus> shared_bus() { return bus_; }
  utils::InterfaceCounters& counters() { return counters_; }
  basekit::Logger& log() { return log_; }

  // The signal handlers, run by the watchers one signal at a time.
  void HandleTechnologyPropertyChange(const dbuskit::Message& signal);
  void HandleServicePropertyChange(const dbuskit::Message& signal);
  void HandleServicesChanged(const dbuskit::Message& signal);

 private:
  PubSub(std::shared_ptr<dbuskit::Bus> bus, basekit::Logger& log, PubSubOptions options)
      : bus_(std::move(bus)), log_(log), options_(std::move(options)) {}

  // One watcher: its rule's signals go to `handler` until the daemon ends.
  struct Watcher {
    std::unique_ptr<dbuskit::Bus> connection;
    std::unique_ptr<dbuskit::Subscription> subscription;
    std::jthread task;
  };
  basekit::Result<std::unique_ptr<Watcher>> NewSignalChan(const std::string& member, const std::string& interface);
  void Watch(Watcher& watcher, std::stop_token daemon, std::stop_token own, void (PubSub::*handler)(const dbuskit::Message&),
             const char* start_line, const char* stop_line);

  netkeeper::Technologies TechnologiesSnapshotLocked(bool forwarding);
  // Ends the subscribers whose queue had no room: a client that stopped reading would otherwise hold
  // every later publication.
  template <class Queue>
  void EndStalled(std::vector<std::shared_ptr<Queue>>& list, const std::vector<std::shared_ptr<Queue>>& stalled,
                  const char* kind);

  std::shared_ptr<dbuskit::Bus> bus_;
  basekit::Logger& log_;
  const PubSubOptions options_;
  std::unique_ptr<connman::Agent> agent_;

  std::mutex lock_;
  std::vector<std::shared_ptr<TechnologiesQueue>> tech_subs_;
  connman::TechnologyList techs_;
  std::vector<std::shared_ptr<ServicesQueue>> service_subs_;
  connman::ServiceList services_;
  std::map<std::string, std::string> macs_;
  utils::InterfaceCounters counters_;

  std::mutex publish_techs_;
  std::mutex publish_services_;
  std::vector<std::unique_ptr<Watcher>> watchers_;
};

}  // namespace netkeeperd::services
