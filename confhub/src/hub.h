#pragma once
// The notification hub's state and tasks: the sections and their texts, the composite document, the
// blob, the notification queue, the registry of subscribers, and the watcher, fan-out and keep-alive
// tasks. The gRPC service (service.h) is a thin layer over it.

#include <chrono>
#include <cstdint>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "basekit/channel.h"
#include "basekit/error.h"
#include "src/composite.h"
#include "src/handover.h"

namespace basekit {
class Logger;
}
namespace protofiles {
class Notification;
}

namespace confhub {

class FolderWatcher;

// One open notification stream, as the fan-out sees it.
class Subscriber {
 public:
  virtual ~Subscriber() = default;
  // Takes one notification for the stream without waiting; the stream writes it in its turn.
  virtual void Deliver(std::shared_ptr<const protofiles::Notification> notification) = 0;
};

struct HubSettings {
  std::string folder;                                      // the configuration folder (option conf)
  std::string blob;                                        // the blob file (option blob)
  std::string composite = std::string(kCompositeLocation);  // where the composite document is saved
  std::chrono::milliseconds keep_alive = std::chrono::seconds(5);
};

class NotificationServiceStruct {
 public:
  NotificationServiceStruct(HubSettings settings, basekit::Logger& log);
  ~NotificationServiceStruct();  // stops the tasks
  NotificationServiceStruct(const NotificationServiceStruct&) = delete;
  NotificationServiceStruct& operator=(const NotificationServiceStruct&) = delete;

  // Finds and loads the sections, composes them, and starts the watcher, fan-out and keep-alive
  // tasks. Fails with the error of a watcher that cannot be created (logged "Cannot create a file
  // watcher : <error>").
  basekit::Result<void> Start();

  // Ends the tasks; producers still waiting on the queue are let go. Safe to call more than once.
  void Stop();

  // GetConfiguration: the whole composite document now.
  std::string Configuration() const;

  // SaveBlobData and ReadBlobData, one at a time.
  basekit::Result<void> SaveBlob(const std::string& content);
  basekit::Result<std::string> ReadBlob();

  // BroadcastNotification: puts the host name in front of the path and queues the notification;
  // `taken(true)` is called once the fan-out task has taken it and handed it to every subscriber,
  // `taken(false)` when the hub stops first. A gRPC call replies from there.
  void Broadcast(const protofiles::Notification& notification, HandOver::Taken taken);
  // The same, waiting until the notification is taken; false when the hub stops first.
  bool Broadcast(const protofiles::Notification& notification);

  // A subscriber id: the SHA-256, in lower-case hexadecimal, of the decimal nanoseconds since 1970
  // now. Two ids taken in the same nanosecond (or with the clock set back) are kept apart by taking
  // the nanosecond after the last one used.
  std::string NewSubscriberId();

  void Register(const std::string& id, std::shared_ptr<Subscriber> subscriber);
  // Removes the id; nothing happens when it is not registered.
  void Unregister(const std::string& id);
  std::size_t SubscriberCount() const;

  const std::vector<std::string>& Sections() const { return sections_; }
  basekit::Logger& Log() const { return log_; }

 private:
  void LoadSection(const std::string& name);
  void HandleSectionEvent(const std::string& name, std::stop_token stop);
  bool Enqueue(std::shared_ptr<const protofiles::Notification> notification, std::stop_token stop = {});
  void WatchLoop(std::stop_token stop);
  void FanOutLoop(std::stop_token stop);
  void DeliverLoop(std::stop_token stop, std::size_t helper);
  void KeepAliveLoop(std::stop_token stop);

  const HubSettings settings_;
  basekit::Logger& log_;

  MainConfiguration configuration_;
  std::vector<std::string> sections_;                    // fixed at start
  std::map<std::string, std::string> sections_data_;    // name -> the file's text as last read
  std::map<std::string, std::string> previous_data_;    // name -> the last text that parsed
  std::unique_ptr<FolderWatcher> watcher_;

  // The hand-over queue: a producer waits until the fan-out task takes its notification.
  HandOver notifications_;

  // Handing a notification to a stream costs the transport's write on that stream's connection. With
  // many subscribers the fan-out task shares them out to a few helpers, and waits until every share
  // has been handed the notification before it takes the next, which keeps each subscriber's order.
  struct Share {
    const std::vector<std::shared_ptr<Subscriber>>* targets;
    std::size_t begin;
    std::size_t end;
    const std::shared_ptr<const protofiles::Notification>* notification;
    std::latch* done;
  };
  std::vector<std::unique_ptr<basekit::Channel<Share>>> shares_;

  mutable std::mutex clients_mutex_;
  std::map<std::string, std::shared_ptr<Subscriber>> clients_;

  std::mutex id_mutex_;
  std::int64_t last_id_nanoseconds_ = 0;

  std::mutex blob_mutex_;

  std::mutex stop_mutex_;
  bool stopped_ = false;
  std::jthread watcher_task_;
  std::jthread fan_out_task_;
  std::jthread keep_alive_task_;
  std::vector<std::jthread> deliver_tasks_;
};

// "<host name>.<path>", or "error_getting_hostname<path>" (logged at error) when the host name
// cannot be read. The host name is read anew for each call.
std::string WithHostName(const std::string& path, basekit::Logger& log);

}  // namespace confhub
