#pragma once
// The gateway's middleware steps, in the order the gateway puts them: access log, fault recovery,
// CORS, rate limit (rate_limit.h), static files (http/static_files.h), the path parameters' check.

#include <functional>
#include <string_view>

#include "frame/web.h"
#include "webserve/handler.h"

namespace basekit {
class Logger;
}  // namespace basekit

namespace serpiogate {

// One line per request: date and time, status, latency, client address, method, path. Written to
// standard output unless a sink is given.
Handler AccessLog(std::function<void(std::string_view line)> sink = {});

// A fault (an exception) thrown in any later step or handler is logged with the request and the
// stack, answered 500 with an empty body unless the answer has started, and the server goes on.
Handler Recovery(basekit::Logger& log);

// Sets the four CORS headers on every answer; answers OPTIONS with 204 and stops the chain.
Handler Cors();

// Answers 400 when a path parameter of the matched route does not decode to valid UTF-8: the
// daemons' text fields carry UTF-8 only, and such a value would fail inside the call as a 500.
Handler ValidPathParams();

}  // namespace serpiogate
