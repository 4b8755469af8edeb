#pragma once
// The HTTP layer the gateway is built on (libs/webserve), by its names inside the gateway.

namespace webserve {
class Context;
class Router;
class WorkerPool;
}  // namespace webserve

namespace serpiogate {
using namespace webserve;
}  // namespace serpiogate
