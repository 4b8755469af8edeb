#pragma once
// btwarden's command line: names, defaults and help texts.

#include <string>

namespace btwarden {

inline constexpr const char* kVersion = "0.3.0";

struct Options {
  std::string http = {};        // the BTWarden server's port, or an address with ":"
  bool verbose = false;
  std::string conf = {};        // the folder of bluetooth.json and amplifier.json
  std::string hciconfig = {};   // the program that sets the adapter's simple pairing mode
  std::string hci = {};         // "kernel": adapters through HCI sockets; "bus": through BlueZ's objects
  std::string default_pin = {}; // the PIN a stored PIN of the wrong length falls back to; never logged
};

// Exits 0 for -v, 2 for -h and bad options (also an -hci other than "kernel" or "bus").
Options ParseOptions(int argc, char** argv);

}  // namespace btwarden
