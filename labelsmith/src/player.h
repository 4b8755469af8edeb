#pragma once
// The client of the media player's notification stream. Its reader task keeps the stream open for
// the life of the process, reopening 10 s after a failed open and at once after an end, and hands
// every "PlayerMode" notification to a queue without buffer, waiting until the listener takes it,
// so that notifications are handled one at a time and in order.

#include <chrono>
#include <memory>
#include <string>

#include "basekit/channel.h"
#include "tuneplay.pb.h"

namespace basekit {
class Clock;
class Logger;
}  // namespace basekit

namespace rpc {
class StreamFollower;
}

namespace labelsmith {

using PlayerNotifications = basekit::Channel<tuneplayproto::MPDNotification>;

// The wait before the stream is opened again after a failed open.
inline constexpr std::chrono::seconds kPlayerRetryDelay{10};

class TuneplayClient {
 public:
  // Dials `address` without waiting for the connection and starts the reader task. The delay is
  // waited on `clock` (the real clock without one). Closing `receiver` lets a reader that waits for
  // the listener go; close it before destroying the client.
  TuneplayClient(std::string address, PlayerNotifications& receiver, basekit::Logger& log,
                 basekit::Clock* clock = nullptr);
  ~TuneplayClient();  // stops the reader task, cancelling the stream in flight
  TuneplayClient(const TuneplayClient&) = delete;
  TuneplayClient& operator=(const TuneplayClient&) = delete;

  const std::string& Address() const { return addr_; }

 private:
  struct Connection;

  const std::string addr_;
  std::unique_ptr<Connection> conn_;
  std::unique_ptr<rpc::StreamFollower> incoming_;  // after conn_: stops before the stub goes
};

}  // namespace labelsmith
