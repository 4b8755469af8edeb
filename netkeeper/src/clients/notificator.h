#pragma once
// The notification hub's client: follows its stream for the life of the daemon and offers the
// microcontroller's reset request ("Reset" from "MICROCONTROLLER") to the two reset queues, without
// waiting, so that a queue nobody takes from never holds the stream up. The stream is reopened at
// once after it ends, and 2 s after it could not be opened.

#include <memory>
#include <string>

#include "basekit/channel.h"
#include "basekit/clock.h"
#include "basekit/logger.h"
#include "handler.pb.h"

namespace rpc {
class StreamFollower;
}

namespace netkeeperd::clients {

using ResetQueue = basekit::Channel<protofiles::Notification>;

class Notificator {
 public:
  // Dials `address` without waiting; reading starts with Incoming.
  Notificator(std::string address, ResetQueue& service_queue, ResetQueue& technology_queue, basekit::Logger& log,
              basekit::Clock& clock);
  ~Notificator();  // stops reading
  Notificator(const Notificator&) = delete;
  Notificator& operator=(const Notificator&) = delete;

  // Starts the listening task.
  void Incoming();
  void Stop();

 private:
  struct Stub;
  const std::string address_;
  ResetQueue& service_queue_;
  ResetQueue& technology_queue_;
  basekit::Logger& log_;
  basekit::Clock& clock_;
  std::unique_ptr<Stub> stub_;
  std::unique_ptr<rpc::StreamFollower> follower_;
};

}  // namespace netkeeperd::clients
