#pragma once
// Where each daemon is reached, and the channel a client dials to it.

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "basekit/error.h"

namespace grpc {
class Channel;
}

namespace rpc {

// One entry of the service address table: an upper-case key and its fixed address.
struct ServiceAddress {
  std::string_view key;
  std::string_view address;
};

// The fixed address of every daemon, all on 127.0.0.1 ("DSP" -> "127.0.0.1:60060", ...).
std::span<const ServiceAddress> AddressTable();

// The address of the daemon named by `key` (any letter case): the environment variable
// <KEY>_GRPC_SERVER_URL when it is set and not empty (taken unchanged, so tests run peers on free
// ports), else the table's address. A key outside the table without an override fails with
// "no configuration found for server <key>", the key as the caller gave it.
basekit::Result<std::string> Address(std::string_view key);

// An insecure channel to `address`. Dialling is lazy: it never blocks and never fails when the peer
// is down; gRPC connects in the background and reconnects by itself, and calls made meanwhile fail
// with UNAVAILABLE.
std::shared_ptr<grpc::Channel> Dial(std::string_view address);

}  // namespace rpc
