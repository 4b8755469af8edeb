#pragma once
// A step of the middleware chain or a route's handler.

#include <functional>

namespace webserve {

class Context;
using Handler = std::function<void(Context&)>;

}  // namespace webserve
