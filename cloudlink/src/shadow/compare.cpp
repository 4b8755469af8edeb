/*
 * Compares lists and records from the shadow document and looks up entries in them. The functions
 * keep no state and differ in what they count as equal: exact order, any order, or a numeric
 * tolerance. The two searches return a position, or -1 when there is none.
 */
#include "shadow/compare.h"

#include <algorithm>
#include <cstdlib>

namespace cloudlink {

namespace {

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

bool BoolArrayEquals(const List<bool>& a, const List<bool>& b) { return Items(a) == Items(b); }

bool StringArrayUnorderedEquals(const List<std::string>& a, const List<std::string>& b) {
  const auto& left = Items(a);
  const auto& right = Items(b);
  // The size test comes first because the search runs one way only: without it, {a} would equal
  // {a, b}.
  return left.size() == right.size() &&
         std::all_of(left.begin(), left.end(), [&right](const std::string& item) { return Contains(right, item); });
}

// The direction matters: for {x, y} against {x} the result is 1, but with the arguments swapped it
// is -1. An empty first list gives -1.
int StringArrayFindMissing(const List<std::string>& a, const List<std::string>& b) {
  const auto& left = Items(a);
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (!Contains(Items(b), left[i])) return static_cast<int>(i);
  }
  return -1;
}

bool VolumeArrayEquals(const VolumeSection& a, const VolumeSection& b) {
  return a.name == b.name && Items(a.channels) == Items(b.channels) && Items(a.labels) == Items(b.labels);
}

int GetVolumeSectionIndex(const List<WritableVolumeSection>& sections, std::string_view name) {
  const auto& list = Items(sections);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].value.name == name) return static_cast<int>(i);
  }
  return -1;
}

bool TemperatureArrayEquals(const List<std::int64_t>& a, const List<std::int64_t>& b, std::int64_t tolerance) {
  const auto& left = Items(a);
  const auto& right = Items(b);
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    // The bound is inclusive and applies to each position: with a tolerance of 2, 40 and 42 are
    // equal, 40 and 43 are not.
    if (std::llabs(left[i] - right[i]) > tolerance) return false;
  }
  return true;
}

bool SignalArrayEquals(const List<std::vector<std::int64_t>>& a, const List<std::vector<std::int64_t>>& b) {
  return Items(a) == Items(b);
}

}  // namespace cloudlink
