#pragma once
// Where each daemon is reached: the service address table of libs/rpc with its environment
// override, under the name the gateway's areas call it by.

#include <string>
#include <string_view>

#include "basekit/error.h"

namespace serpiogate {

// The address for a service key (any letter case): <KEY>_GRPC_SERVER_URL when set and not empty,
// else the table's "127.0.0.1:<port>"; "no configuration found for server <name>" otherwise.
basekit::Result<std::string> GetGrpcServerAddress(std::string_view name);

}  // namespace serpiogate
