#pragma once
// A step of the middleware chain or a route's handler.

#include <functional>

namespace serpiogate {

class Context;
using Handler = std::function<void(Context&)>;

}  // namespace serpiogate
