#pragma once
// The gateway's command line.

#include <string>

#include "frame/board_paths.h"

namespace serpiogate {

inline constexpr const char* kVersion = "1.1.3";

struct Options {
  int port = 80;
  std::string static_folder = "/usr/lib64/plinthweb/";
  bool swagger = false;
  bool debug = false;
  int workers = 64;  // request handlers running at once, at most
  BoardPaths board;
};

// Parses argv; -v prints the version and exits 0, a bad option prints the usage and exits 2.
Options ParseOptions(int argc, char** argv);

}  // namespace serpiogate
