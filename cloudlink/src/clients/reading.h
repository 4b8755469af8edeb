#pragma once
// What a client gives where the part of a value it could read still counts: the value (partial or
// a default) together with the error that cut it short, if any.

#include <optional>

#include "basekit/error.h"

namespace cloudlink {

template <class T>
struct Reading {
  T value{};
  std::optional<basekit::Error> error{};

  bool ok() const { return !error.has_value(); }
};

}  // namespace cloudlink
