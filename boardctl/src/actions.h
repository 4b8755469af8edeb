#pragma once
// boardctl: single commands to the microcontroller and the DSP for service work, run in a fixed
// order whatever the order of the options.

#include <cstdint>
#include <iostream>
#include <string>

#include "basekit/logger.h"

namespace boardctl {

struct Options {
  std::string port = "/dev/ttyAMA1";
  int baud = 115200;
  std::int64_t timeout_ms = 60000;
  std::string led;
  bool reset = false;
  std::string frontal;
  bool board = false;
  bool hardware = false;
  int sms = 0;
  bool hardware_reset = false;
  int setdac = -1;
  int channels = 4;
  bool stopauto = false;
  bool startauto = false;
};

struct Env {
  basekit::Logger& process_log;  // the steps' messages and most failures
  basekit::Logger& log;          // the board bus's lines, and the GPIO reset's failures
  std::ostream& out = std::cout;  // results and progress texts
  std::string system_root = "/";  // where the platform and the GPIO lines are read
};

// Runs the actions the options ask for and gives the exit status: 0 when all ran, 1 after the first
// action that failed (the later ones are not run) or when an attenuation was not set on every channel.
// A bus that does not open, and failures that the tool reports on a fatal line, end the process.
int Run(const Options& options, Env env);

}  // namespace boardctl
