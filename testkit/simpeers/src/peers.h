#pragma once
// The peers that run beside the system, all in this one process, each on its own gRPC server: the
// simulated hardware daemon and the stand-ins of the player, diagnostics, update, button,
// netwarden and scheduler daemons, and on request those of the network manager, the Bluetooth
// manager and the discovery service (where the devstack cannot run the real ones).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "basekit/error.h"

namespace basekit {
class Logger;
}

namespace simpeers {

struct Options {
  // Listen addresses: a bare port listens on 127.0.0.1; port 0 takes a free one.
  std::string dsp;
  std::string tuneplay;
  std::string healthdoc;
  std::string upkeeper;
  std::string buttons;
  std::string netwarden;
  std::string timetabler;  // empty: the scheduler's stand-in is not served
  std::string netkeeper;  // empty: not served
  std::string bluetooth;  // empty: not served
  std::string peerscout;  // empty: not served
  int load_interval = 2000;  // ms between the diagnostics stand-in's status samples; 0: none
  // Passed to simhal.
  std::string notification;
  std::string control;
  std::string call_log;
  int autosend_interval = 100;
  int calibration_delay = 3000;
  bool verbose = false;
};

// Exits 0 for -v, 2 for a bad command line. The default addresses are those of the address table,
// so that a <KEY>_GRPC_SERVER_URL set for the clients moves the peer too.
Options ParseOptions(int argc, char** argv);

struct Peer {
  std::string name;     // "simhal", "tuneplay", ...
  std::string address;  // "127.0.0.1:60060"
};

class Peers {
 public:
  // Starts every peer; the first that cannot listen fails the start, and those already started stop.
  static basekit::Result<std::unique_ptr<Peers>> Start(const Options& options, basekit::Logger& log);
  ~Peers();

  const std::vector<Peer>& Listening() const { return listening_; }

  // Serves until SIGINT or SIGTERM, then stops every peer; returns the signal's number.
  int Run();

 private:
  struct Running;
  Peers();

  std::unique_ptr<Running> running_;
  std::vector<Peer> listening_;
};

}  // namespace simpeers
