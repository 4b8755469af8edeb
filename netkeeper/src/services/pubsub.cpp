/*
 * Follows ConnMan's signals and passes each resulting state on to the stream subscribers. A
 * watcher thread receives a signal on its own connection, its handler edits the lists under
 * `lock_`, and a publication then builds one snapshot per subscriber under `lock_` and queues them
 * after releasing it. Changes made through Lock() reach the subscribers by the same publications.
 * New has to come before Start, since it sets up the agent; Start fills the lists and then starts
 * the threads. StopWatchers or the daemon's token ends them.
 */
#include "src/services/pubsub.h"

#include <algorithm>

#include "src/connman/fields.h"
#include "src/connman/priority.h"
#include "src/connman/records.h"

namespace netkeeperd::services {
namespace {

const dbuskit::Target kManager{"net.connman", "/", "net.connman.Manager"};

// A PropertyChanged body: the property's name and its value in a variant.
bool IsPropertyChange(const dbuskit::Message& signal) {
  // The handlers dereference `body[0].Text()` without a further check, which holds because this
  // requires a string first.
  return signal.body.size() == 2 && signal.body[0].Type() == 's' && signal.body[1].Type() == 'v';
}

}  // namespace

// The agent is created before RegisterAgent names its path to ConnMan, so the object is there once
// ConnMan starts asking. `log` is kept by reference and has to outlive the cache.
basekit::Result<std::unique_ptr<PubSub>> PubSub::New(std::shared_ptr<dbuskit::Bus> bus, basekit::Logger& log,
                                                     PubSubOptions options) {
  std::unique_ptr<PubSub> cache(new PubSub(bus, log, std::move(options)));
  auto agent = connman::Agent::New(bus, log);
  if (!agent) return std::unexpected(agent.error());
  cache->agent_ = std::move(*agent);
  // When ConnMan refuses, the agent is given up again and the result of that is dropped, so the
  // caller sees the registration's error.
  if (auto registered = bus->Call(kManager, "RegisterAgent", {dbuskit::Value::ObjectPath(connman::kAgentPath)});
      !registered) {
    (void)cache->agent_->Destroy();
    return std::unexpected(registered.error());
  }
  return cache;
}

// The threads run handlers on this object, so they are joined while its members still exist.
PubSub::~PubSub() { StopWatchers(); }

// Loads technologies, then services, then opens the watchers. The D-Bus calls run without `lock_`,
// which is taken just to move the finished lists in.
basekit::Result<void> PubSub::Start(std::stop_token daemon) {
  log_.Debug("pubSub starting up");
  auto technologies = connman::GetTechnologies(*bus_, log_);
  if (!technologies) {
    log_.Error("cannot load technologies : %+v", technologies.error());
    return {};
  }
  {
    std::lock_guard lock(lock_);
    techs_.Records() = std::move(*technologies);
  }
  log_.Debug("loaded technologies");
  auto services = connman::GetServices(*bus_, log_);
  if (!services) {
    log_.Error("cannot load services : %+v", services.error());
    // The technologies stored above stay in the cache and can still be read and published, but no
    // watcher updates them.
    return {};
  }
  {
    std::lock_guard lock(lock_);
    services_.Records() = std::move(*services);
  }
  log_.Debug("loaded services");

  // One row per watcher: the signal to match, the handler that takes it, and the log texts.
  // `open_error` is a format string that takes the connection's error.
  struct Queue {
    const char* member;
    const char* interface;
    void (PubSub::*handler)(const dbuskit::Message&);
    const char* open_error;
    const char* start_line;
    const char* stop_line;
  };
  static constexpr Queue kQueues[] = {
      {"PropertyChanged", "net.connman.Technology", &PubSub::HandleTechnologyPropertyChange,
       "error opening tech signal chan : %+v", "started technology watcher routine",
       "received stop signal : closing technology watcher routine"},
      {"PropertyChanged", "net.connman.Service", &PubSub::HandleServicePropertyChange,
       "error opening service properties changed signal chan : %+v", "started service properties watcher routine",
       "received stop signal : closing service properties watcher routine"},
      {"ServicesChanged", "net.connman.Manager", &PubSub::HandleServicesChanged,
       "error opening services changed signal chan : %+v", "started service changed watcher routine",
       "received stop signal : closing service changed watcher routine"},
  };
  // All connections are opened before the first thread starts, so a failure at the second or third
  // row returns with no thread running, and the watchers opened so far go with this vector.
  std::vector<std::unique_ptr<Watcher>> opened;
  for (const auto& queue : kQueues) {
    auto watcher = NewSignalChan(queue.member, queue.interface);
    if (!watcher) return basekit::Fail(basekit::Format(queue.open_error, watcher.error()));
    opened.push_back(std::move(*watcher));
  }
  log_.Info("dbus signal channels setup, listening for changes");
  for (size_t i = 0; i < opened.size(); ++i) {
    Watcher& watcher = *opened[i];
    const Queue& queue = kQueues[i];
    // The thread keeps a reference to its Watcher. That stays valid when `opened` is moved into
    // `watchers_`, because the vector holds pointers and the watchers themselves do not move. The
    // table row is captured by copy. The jthread supplies `own`, the token that StopWatchers
    // triggers.
    watcher.task = std::jthread([this, &watcher, queue, daemon](std::stop_token own) {
      Watch(watcher, daemon, own, queue.handler, queue.start_line, queue.stop_line);
    });
  }
  watchers_ = std::move(opened);
  log_.Info("pubsub started correctly");
  return {};
}

// Do not call this with `lock_` held, since a handler waiting for the lock could not finish and
// the join would not return, nor from a handler, which would join its own thread. `watchers_` has
// no lock, so this must not overlap with Start. A second call finds an empty list and does
// nothing.
void PubSub::StopWatchers() {
  for (auto& watcher : watchers_) {
    watcher->task.request_stop();
    if (watcher->task.joinable()) watcher->task.join();
  }
  watchers_.clear();
}

// The connection is stored before the subscription is made from it; Watch drops the two in the
// opposite order.
basekit::Result<std::unique_ptr<PubSub::Watcher>> PubSub::NewSignalChan(const std::string& member,
                                                                        const std::string& interface) {
  auto connection = options_.private_connection();
  if (!connection) return std::unexpected(connection.error());
  auto watcher = std::make_unique<Watcher>();
  watcher->connection = std::move(*connection);
  auto subscription = watcher->connection->Subscribe(
      dbuskit::SignalRule({{"sender", "net.connman"}, {"member", member}, {"interface", interface}}));
  if (!subscription) return std::unexpected(subscription.error());  // the connection goes with the watcher
  watcher->subscription = std::move(*subscription);
  return watcher;
}

// Receive takes a single token, but both the daemon and StopWatchers must be able to end the loop,
// so two callbacks forward either stop to `either`. A callback registered on a token that is
// already stopped runs at once, so an early stop is not missed. The handler runs on this thread,
// so its publication is finished before the next signal is taken.
void PubSub::Watch(Watcher& watcher, std::stop_token daemon, std::stop_token own,
                   void (PubSub::*handler)(const dbuskit::Message&), const char* start_line, const char* stop_line) {
  log_.Debug(start_line);
  std::stop_source either;
  std::stop_callback on_daemon(daemon, [&] { either.request_stop(); });
  std::stop_callback on_own(own, [&] { either.request_stop(); });
  for (;;) {
    auto signal = watcher.subscription->Messages().Receive(either.get_token());
    if (!signal) break;  // stopped, or the connection is gone
    (this->*handler)(*signal);
  }
  watcher.subscription.reset();
  watcher.connection.reset();
  log_.Debug(stop_line);
}

// The queue is listed and given its first snapshot under one hold of `lock_`. A publication
// therefore cannot put a newer snapshot ahead of that first one. The forwarding flag is asked
// before the lock is taken.
std::shared_ptr<TechnologiesQueue> PubSub::SubscribeTechs() {
  log_.Debug("creating new technologies subscription");
  const bool forwarding = options_.ipv4_forwarding();
  auto queue = std::make_shared<TechnologiesQueue>(kSubscriberRoom);
  std::lock_guard lock(lock_);
  tech_subs_.push_back(queue);
  queue->TrySend(TechnologiesSnapshotLocked(forwarding));
  return queue;
}

// Queues are matched by pointer. One that EndStalled has already removed is not found, so nothing
// happens.
void PubSub::UnsubscribeTechs(const std::shared_ptr<TechnologiesQueue>& queue) {
  log_.Debug("removing technologies subscription");
  std::lock_guard lock(lock_);
  if (auto found = std::find(tech_subs_.begin(), tech_subs_.end(), queue); found != tech_subs_.end()) {
    log_.Debug("closing tech chan");
    tech_subs_.erase(found);
    queue->Close();
  }
}

std::shared_ptr<ServicesQueue> PubSub::SubscribeSvcs() {
  log_.Debug("creating new services subscription");
  auto queue = std::make_shared<ServicesQueue>(kSubscriberRoom);
  std::lock_guard lock(lock_);
  service_subs_.push_back(queue);
  queue->TrySend(services_.ConvertToProto());
  return queue;
}

void PubSub::UnsubscribeSvcs(const std::shared_ptr<ServicesQueue>& queue) {
  log_.Debug("removing technologies subscription");
  std::lock_guard lock(lock_);
  if (auto found = std::find(service_subs_.begin(), service_subs_.end(), queue); found != service_subs_.end()) {
    log_.Info("closing service chan ...");
    service_subs_.erase(found);
    queue->Close();
  }
}

// Reads `techs_` and `macs_`, so the caller must hold `lock_`; the counters have a lock of their
// own. The flag is an argument so that callers can ask for it before locking.
netkeeper::Technologies PubSub::TechnologiesSnapshotLocked(bool forwarding) {
  return techs_.ConvertToProto({.macs = &macs_, .counters = &counters_, .ipv4_forwarding = forwarding,
                                .list_interfaces = options_.list_interfaces});
}

// `lock_` is not recursive: code that already holds Lock() must not call this, nor
// ServicesSnapshot, the subscribe methods or the publications.
netkeeper::Technologies PubSub::TechnologiesSnapshot() {
  const bool forwarding = options_.ipv4_forwarding();
  std::lock_guard lock(lock_);
  return TechnologiesSnapshotLocked(forwarding);
}

netkeeper::Services PubSub::ServicesSnapshot() {
  std::lock_guard lock(lock_);
  return services_.ConvertToProto();
}

// Takes `lock_` itself, so the publication must have released it. `list` is one of the guarded
// vectors and is first read under the lock. A queue unsubscribed in the meantime is no longer
// listed and gets no warning.
template <class Queue>
void PubSub::EndStalled(std::vector<std::shared_ptr<Queue>>& list, const std::vector<std::shared_ptr<Queue>>& stalled,
                        const char* kind) {
  if (stalled.empty()) return;
  std::lock_guard lock(lock_);
  for (const auto& queue : stalled) {
    if (auto found = std::find(list.begin(), list.end(), queue); found != list.end()) {
      list.erase(found);
      log_.Warning("%s subscriber is %d snapshots behind, ending its stream", kind, static_cast<int>(kSubscriberRoom));
    }
    queue->Close();
  }
}

// `publish_techs_` is held from building the snapshots to the last send. Without it two
// publications could overlap and a subscriber could receive an older state after a newer one.
void PubSub::PublishTechs(Publisher publisher) {
  std::lock_guard publishing(publish_techs_);
  if (publisher == Publisher::kWatcher) log_.Debug("publishing technologies");
  const bool forwarding = options_.ipv4_forwarding();
  std::vector<std::pair<std::shared_ptr<TechnologiesQueue>, netkeeper::Technologies>> puts;
  {
    std::lock_guard lock(lock_);
    // Copying the shared pointer keeps the queue alive if its subscriber leaves before the send.
    // Each subscriber has its own snapshot because it is moved into the queue.
    for (const auto& queue : tech_subs_) puts.emplace_back(queue, TechnologiesSnapshotLocked(forwarding));
  }
  std::vector<std::shared_ptr<TechnologiesQueue>> stalled;
  for (size_t i = 0; i < puts.size(); ++i) {
    if (publisher == Publisher::kRpc) log_.Debug("sending update to client %d", static_cast<int>(i));
    auto& [queue, snapshot] = puts[i];
    // A send fails on a full queue or a closed one, and just the full one counts as stalled. The
    // first snapshot takes one of the 1000 places, so a client that reads nothing has room for 999
    // publications and is ended by the 1000th.
    if (!queue->TrySend(std::move(snapshot)) && !queue->Closed()) stalled.push_back(queue);
  }
  EndStalled(tech_subs_, stalled, "technologies");
}

// The priority is worked out under `lock_`, from the same state as the snapshots, and this happens
// even without subscribers.
void PubSub::PublishServices() {
  std::optional<std::pair<std::string, std::string>> priority;
  {
    std::lock_guard publishing(publish_services_);
    log_.Debug("publishing services");
    std::vector<std::pair<std::shared_ptr<ServicesQueue>, netkeeper::Services>> puts;
    {
      std::lock_guard lock(lock_);
      for (const auto& queue : service_subs_) puts.emplace_back(queue, services_.ConvertToProto());
      priority = connman::ConnectionPriority(services_, log_);
    }
    std::vector<std::shared_ptr<ServicesQueue>> stalled;
    for (auto& [queue, snapshot] : puts) {
      if (!queue->TrySend(std::move(snapshot)) && !queue->Closed()) stalled.push_back(queue);
    }
    EndStalled(service_subs_, stalled, "services");
  }
  // Both mutexes are free by now, so other publications and readers of the cache need not wait for
  // the command.
  if (priority) connman::ApplyConnectionPriority(*priority, options_.connmanctl, log_);
}

// An unknown path ends without a publication. A field that cannot be set is logged, and the list
// is published all the same. The inner scope releases `lock_` first because PublishTechs locks it
// again.
void PubSub::HandleTechnologyPropertyChange(const dbuskit::Message& signal) {
  if (!IsPropertyChange(signal)) {
    log_.Debug("passing over a technology signal of signature %s", signal.body.empty() ? "" : signal.body[0].Signature());
    return;
  }
  {
    std::lock_guard lock(lock_);
    auto* technology = techs_.Find(signal.path);
    if (technology == nullptr) {
      log_.Warning("could not find technology %v", signal.path);
      return;
    }
    if (auto set = connman::SetField(technology->message, *signal.body[0].Text(), signal.body[1]); !set) {
      log_.Error("error updating tech %s : %+v", signal.path, set.error());
    }
  }
  PublishTechs();
}

// Publishing here also evaluates the connection priority, so a changed property of one service can
// lead to a connmanctl run.
void PubSub::HandleServicePropertyChange(const dbuskit::Message& signal) {
  if (!IsPropertyChange(signal)) {
    log_.Debug("passing over a service signal of signature %s", signal.body.empty() ? "" : signal.body[0].Signature());
    return;
  }
  {
    std::lock_guard lock(lock_);
    auto* service = services_.FindByPath(signal.path);
    if (service == nullptr) {
      log_.Error("cannot update property of tech %s : tech not found", signal.path);
      return;
    }
    if (auto set = connman::SetField(service->message, *signal.body[0].Text(), signal.body[1]); !set) {
      log_.Error("cannot update technology %s : %+v", signal.path, set.error());
    }
  }
  PublishServices();
}

void PubSub::HandleServicesChanged(const dbuskit::Message& signal) {
  // The exact signatures are what allow the unchecked access below: every entry then has a path
  // and a property dictionary, and every removed item is a path.
  if (signal.body.size() != 2 || signal.body[0].Signature() != "a(oa{sv})" || signal.body[1].Signature() != "ao") {
    log_.Debug("passing over a services changed signal of another form");
    return;
  }
  bool changed = false;
  {
    std::lock_guard lock(lock_);
    for (const auto& entry : signal.body[0].Children()) {
      const std::string& path = *entry.Children()[0].Text();
      if (services_.FindByPath(path) != nullptr) continue;  // known services change through PropertyChanged
      log_.Debug("adding new service %s", path);
      auto record = connman::NewService(path, entry.Children()[1], log_);
      // A service whose record cannot be built is left out, and the rest of the signal is still
      // applied.
      if (!record) continue;
      // New services go to the end of the list; known ones keep their place.
      services_.Records().push_back(std::move(*record));
      changed = true;
    }
    for (const auto& removed : signal.body[1].Children()) {
      const std::string& path = *removed.Text();
      if (services_.RemoveByPath(path)) {
        log_.Debug("service %s removed", path);
        changed = true;
      }
    }
  }
  // A signal that names just known services and removes none leaves the list as it was, so nothing
  // is sent.
  if (!changed) return;
  log_.Debug("services changed, publishing update");
  PublishServices();
}

}  // namespace netkeeperd::services
