#pragma once
// The built-in fixtures, compiled in from testkit/simhal/fixtures so that simhal runs from anywhere.

#include <string_view>

namespace simhal::internal {

extern const std::string_view kSchemeFixture;
extern const std::string_view kPresetsFixture;

}  // namespace simhal::internal
