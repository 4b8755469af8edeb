#pragma once
// gRPC statuses as the system shows them, and the two conversions every daemon and client needs.

#include <grpcpp/support/status.h>

#include <string>

#include "basekit/error.h"

namespace rpc {

// "rpc error: code = Unavailable desc = connection refused": how a gRPC error is rendered wherever a
// user or a log sees it, in every program alike. The code's name is written in upper camel case
// ("OK", "Canceled", "NotFound", ...); a number outside the known codes as "Code(<number>)".
std::string StatusText(const grpc::Status& status);

// What a daemon's handler returns when an operation fails: code UNKNOWN carrying the error's text, so
// the text reaches the caller unchanged.
grpc::Status Unknown(const basekit::Error& error);

// A failed call as an error value whose text is StatusText of the status.
basekit::Error ToError(const grpc::Status& status);

}  // namespace rpc
