#pragma once
// The source of the program's random waits, injectable so that tests know the waits.

#include <functional>

namespace cloudlink {

// A whole number drawn uniformly from `low` to `high`, both included.
using RandomSource = std::function<int(int low, int high)>;

// Draws from a generator seeded once from the system.
int SystemRandom(int low, int high);

}  // namespace cloudlink
