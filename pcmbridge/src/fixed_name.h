#pragma once

#include <cstdio>

namespace pcmbridge {

// Copies a name into a fixed field, cut to the field's size less its NUL.
template <std::size_t N>
void copyName(char (&to)[N], const char* from) {
  std::snprintf(to, N, "%s", from);
}

}  // namespace pcmbridge
