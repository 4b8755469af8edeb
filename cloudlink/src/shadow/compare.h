#pragma once
// The comparisons a state report uses to leave out what has not changed since the previous one.
// All pure; a list never obtained compares as an empty one.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shadow/document.h"

namespace cloudlink {

// Same length, equal element by element.
bool BoolArrayEquals(const List<bool>& a, const List<bool>& b);
// Same length, and every element of a occurs somewhere in b: order is ignored, repeats are not
// counted (["a","a"] equals ["a","b"]).
bool StringArrayUnorderedEquals(const List<std::string>& a, const List<std::string>& b);
// The index of the first element of a that b lacks, or -1.
int StringArrayFindMissing(const List<std::string>& a, const List<std::string>& b);
// Same name, the same gains in order (exactly equal) and the same labels in order.
bool VolumeArrayEquals(const VolumeSection& a, const VolumeSection& b);
// The index of the first section named `name`, or -1.
int GetVolumeSectionIndex(const List<WritableVolumeSection>& sections, std::string_view name);
// Same length, and each pair at most `tolerance` apart.
bool TemperatureArrayEquals(const List<std::int64_t>& a, const List<std::int64_t>& b, std::int64_t tolerance);
// The same rows, each of the same length with equal values.
bool SignalArrayEquals(const List<std::vector<std::int64_t>>& a, const List<std::vector<std::int64_t>>& b);

}  // namespace cloudlink
