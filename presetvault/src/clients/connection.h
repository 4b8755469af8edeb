#pragma once
// The connection of one client wrapper to its daemon. Before each call the wrapper asks for the
// stubs to call on: when the connection is not ready, a new connection to the same address is
// dialled and replaces the old one, so that a daemon that restarted is reached at once instead of
// after gRPC's reconnection back-off. Calls run on several tasks at once: the swap is made under a
// lock, and a call keeps the stubs it started on (and their connection) alive until it ends.
//
// `Stubs` is the wrapper's own record of the stubs of its contract, built over one channel:
//   struct Stubs { explicit Stubs(std::shared_ptr<grpc::Channel>); std::shared_ptr<grpc::Channel> channel; ... };

#include <grpcpp/channel.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "basekit/format.h"
#include "basekit/logger.h"
#include "rpc/dial.h"

namespace presetvault {

template <class Stubs>
class RefreshingConnection {
 public:
  // Dials without waiting: a daemon that is not running yet does not stop anything. `level` is the
  // level of the refresh line.
  RefreshingConnection(std::string address, basekit::LogLevel level, basekit::Logger& log)
      : address_(std::move(address)), level_(level), log_(log), current_(Dial()) {}

  const std::string& Address() const { return address_; }

  // The stubs for one call: the present ones when their connection is ready, else new ones.
  std::shared_ptr<const Stubs> Refreshed() {
    auto seen = Current();
    if (seen->channel->GetState(false) == GRPC_CHANNEL_READY) return seen;
    // One refresh at a time; a call that waited for another one's refresh takes its connection.
    std::lock_guard refresh(refresh_mutex_);
    if (auto current = Current(); current != seen) return current;
    log_.Write(level_, basekit::Format("Connection to %s service not ready, refreshing ...", address_));
    auto fresh = Dial();
    std::lock_guard lock(mutex_);
    current_ = fresh;
    return fresh;
  }

  // The stubs as they are, without a refresh.
  std::shared_ptr<const Stubs> Current() const {
    std::lock_guard lock(mutex_);
    return current_;
  }

 private:
  // gRPC's dialling is lazy and cannot fail here; a peer that is down shows as a failed call.
  std::shared_ptr<const Stubs> Dial() const { return std::make_shared<const Stubs>(rpc::Dial(address_)); }

  const std::string address_;
  const basekit::LogLevel level_;
  basekit::Logger& log_;
  std::mutex refresh_mutex_;
  mutable std::mutex mutex_;  // guards current_
  std::shared_ptr<const Stubs> current_;
};

}  // namespace presetvault
