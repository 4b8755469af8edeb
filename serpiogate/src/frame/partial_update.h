#pragma once
// The partial update of the version-2 routes: a body whose keys are each optional (absent or null
// alike: the record decoder leaves the std::optional empty for both) changes only what it gives, one
// call per given key, in the order the handler lists them, whatever the body's key order. The first
// call that fails stops the update and is its result; the calls made before it are not undone.
//
//   return ApplyGiven(Given(change.Type, [&](std::int32_t type) { return service_.SetVolumeType(type); }),
//                     Given(change.Aligned, [&](bool aligned) { return service_.SetAlignedMode(aligned); }));

#include <optional>
#include <utility>

#include "basekit/error.h"

namespace serpiogate {

// One step of a partial update: `apply(*value)` when the key was given, nothing otherwise.
template <class T, class Apply>
auto Given(const std::optional<T>& value, Apply apply) {
  return [&value, apply = std::move(apply)]() -> basekit::Result<void> {
    if (!value) return {};
    return apply(*value);
  };
}

// Runs the steps in order and stops at the first failure.
template <class... Steps>
basekit::Result<void> ApplyGiven(Steps&&... steps) {
  basekit::Result<void> result;
  // The fold's && stops at the first step that fails.
  (void)((result = std::forward<Steps>(steps)(), result.has_value()) && ...);
  return result;
}

}  // namespace serpiogate
