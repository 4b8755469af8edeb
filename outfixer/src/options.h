#pragma once
// outfixer's command line.

#include <string>

namespace outfixer {

struct Options {
  std::string preset;
};

// A bad option ends the process with status 2.
Options ParseOptions(int argc, char** argv);

}  // namespace outfixer
