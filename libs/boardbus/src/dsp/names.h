#pragma once
// Block kinds are told by the words their upper-case names hold.

#include <string_view>

namespace dsp {

inline bool Holds(std::string_view name, std::string_view part) { return name.find(part) != std::string_view::npos; }

}  // namespace dsp
