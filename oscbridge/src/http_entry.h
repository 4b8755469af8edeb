#pragma once
// The HTTP entry: POST /osc with one OSC message as JSON, {"Address": "/player/volume",
// "Arguments": [40]} (keys in any letter case). 200 once the message is queued for the dispatcher,
// without waiting for its handling; 500 for a body that is not such an object; 413 for a body over
// kMaxOscBody; 503 when the dispatcher's queue is full; OPTIONS 200; any other method or path 404.
// A request with an Origin gets the CORS headers on every answer.

#include <cstddef>
#include <functional>
#include <string_view>

#include "basekit/error.h"
#include "src/message.h"

namespace webserve {
class Router;
}

namespace oscbridge {

inline constexpr std::size_t kMaxOscBody = 64 * 1024;

// The message of a body: the first JSON value, which must be an object; a missing key gives an
// empty address or no arguments.
basekit::Result<Message> MessageFromJson(std::string_view body);

// `dispatch` queues the message and says whether it was taken.
void RegisterOscEntry(webserve::Router& router, std::function<bool(Message)> dispatch);

}  // namespace oscbridge
