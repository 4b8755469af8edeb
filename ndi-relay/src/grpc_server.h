#pragma once
// The body of the gRPC server task: reconnect to the source saved in the last-connection file, then
// serve NdiService until stopped.

#include <stop_token>
#include <string>

#include "basekit/clock.h"
#include "basekit/error.h"
#include "src/logger.h"
#include "src/message_spacing.h"
#include "src/shared_state.h"

namespace ndirelay {

struct ServerParts {
  SharedState& state;
  MessageSpacing& spacing;
  Logger& logger;
  basekit::Clock& clock;  // the reconnection's pauses and Connect's
};

// With a saved name, waits 15 s for the main loop's searches, and when one of them found that name,
// makes it the current connection and sets the streamer running, as an accepted Connect does. Only
// then does it listen on `address`, exactly as given, and serve until `stop` is requested. A file
// that cannot be made, read or emptied is logged and counts as holding nothing. Stopping leaves the
// file in place, for the next start. An address that cannot be listened on is logged and returned.
basekit::Result<void> GrpcServer(std::string address, std::string file_path, const ServerParts& parts,
                                 std::stop_token stop);

}  // namespace ndirelay
