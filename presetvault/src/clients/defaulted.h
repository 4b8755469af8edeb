#pragma once
// What a client wrapper's getter gives: always a usable value, and the error when the value is the
// wrapper's default (the model -1, 4 channels, "SERPIO", "USB", ...) because the call failed, so that
// a caller may carry on with the default or stop, as its own flow says.

#include <optional>

#include "basekit/error.h"

namespace presetvault {

template <class T>
struct Defaulted {
  T value{};
  std::optional<basekit::Error> error{};

  bool ok() const { return !error.has_value(); }
};

}  // namespace presetvault
