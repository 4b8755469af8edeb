#pragma once
// Errors are values: an operation returns Result<T>, which holds either the value or an Error.
// An Error carries the system's own text for what went wrong, because that text reaches users
// unchanged (HTTP "msg" fields, gRPC status messages, log lines).

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace basekit {

class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : text_(std::move(text)) {}

  const std::string& Text() const { return text_; }
  bool operator==(const Error&) const = default;

 private:
  std::string text_;
};

template <class T = void>
using Result = std::expected<T, Error>;

// `return basekit::Fail("Cannot open file");` from a function that returns a Result.
inline std::unexpected<Error> Fail(std::string text) { return std::unexpected(Error(std::move(text))); }
inline std::unexpected<Error> Fail(Error error) { return std::unexpected(std::move(error)); }

// The system's reason for an errno value as users read it elsewhere in the system: the C library's
// text in lower case ("no such file or directory").
std::string ErrnoText(int errnum);

// "open /data/x.json: permission denied": the operation, the path and the reason, the form in which
// file and process errors reach users.
Error PathError(std::string_view op, std::string_view path, int errnum);

}  // namespace basekit
