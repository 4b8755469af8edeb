#pragma once
// The one notification of notifypoke: made from the command line, and sent to the hub.

#include <memory>
#include <string>
#include <string_view>

#include "basekit/error.h"
#include "handler.pb.h"
#include "src/options.h"

namespace grpc {
class Channel;
}

namespace notifypoke {

// "MID" and "HIGH", exactly as written, give MID and HIGH; every other word ("LOW", "low", "") LOW.
protofiles::Notification::Priorities PriorityFromWord(std::string_view word);

// The notification of the options. Fails with "Invalid notification, please fill MessageType, Path,
// ValueType and Value fields" when one of these four is empty; the subsystem may be empty.
basekit::Result<protofiles::Notification> MakeNotification(const Options& options);

// An insecure connection to `address` that is up, waiting for it without a time limit: a hub that is
// not running yet is waited for. Fails only for an address that gRPC cannot parse, which can never
// be connected to.
basekit::Result<std::shared_ptr<grpc::Channel>> Connect(const std::string& address);

// One BroadcastNotification without a deadline. A failed call's error reads
// "rpc error: code = ... desc = ...".
basekit::Result<void> Send(const std::shared_ptr<grpc::Channel>& channel, const protofiles::Notification& notification);

}  // namespace notifypoke
