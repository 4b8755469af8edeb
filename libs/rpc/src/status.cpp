/*
 * Renders gRPC statuses as one fixed text form and converts between them and the program's own
 * errors. A handler's error leaves as a status, and the calling side turns that status back into
 * an error whose text gains the code prefix.
 */
#include "rpc/status.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace rpc {
namespace {

std::string CodeName(grpc::StatusCode code) {
  // Indexed by the numeric code, which the gRPC wire protocol fixes (0 to 16).
  static constexpr std::array<std::string_view, 17> kNames = {
      "OK",       "Canceled",          "Unknown",          "InvalidArgument",    "DeadlineExceeded",
      "NotFound", "AlreadyExists",     "PermissionDenied", "ResourceExhausted",  "FailedPrecondition",
      "Aborted",  "OutOfRange",        "Unimplemented",    "Internal",           "Unavailable",
      "DataLoss", "Unauthenticated",
  };
  const auto number = static_cast<int>(code);
  // The sign is tested before the cast, which would turn a negative code into a huge index. 16
  // gives "Unauthenticated", 17 gives "Code(17)".
  if (number >= 0 && static_cast<std::size_t>(number) < kNames.size()) return std::string(kNames[number]);
  return fmt::format("Code({})", number);
}

}  // namespace

std::string StatusText(const grpc::Status& status) {
  return fmt::format("rpc error: code = {} desc = {}", CodeName(status.error_code()), status.error_message());
}

// Carries the bare text, as ToError adds the prefix: "disk full" becomes "rpc error: code =
// Unknown desc = disk full".
grpc::Status Unknown(const basekit::Error& error) { return grpc::Status(grpc::StatusCode::UNKNOWN, error.Text()); }

basekit::Error ToError(const grpc::Status& status) { return basekit::Error(StatusText(status)); }

}  // namespace rpc
