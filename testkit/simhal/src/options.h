#pragma once
// simhal's command line.

#include <string>

namespace simhal {

struct ProgramOptions {
  std::string port;
  std::string scheme;        // a scheme file; empty: the built-in fixture
  std::string presets;       // a factory presets file; empty: the built-in fixture
  std::string notification;  // the notification service's address; empty: no notifications
  int autosend_interval = 0; // milliseconds
  int status_interval = 0;   // milliseconds
  int calibration_delay = 0; // milliseconds
  std::string control;       // the control file
  std::string call_log;      // the call log file
  bool verbose = false;
};

// Exits 0 for -v, 2 for a bad command line.
ProgramOptions ParseOptions(int argc, char** argv);

}  // namespace simhal
