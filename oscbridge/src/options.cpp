#include "src/options.h"

#include <arpa/inet.h>

#include "basekit/format.h"
#include "basekit/options.h"

namespace oscbridge {

Options ParseOptions(int argc, char** argv) {
  Options o;
  basekit::OptionSet set(argc > 0 ? argv[0] : "oscbridge");
  set.String("address", &o.address, "0.0.0.0", "server address (IPv4), use 0.0.0.0 to bind to all addresses");
  set.Int("oscPort", &o.osc_port, 10007, "OSC server port");
  set.Int("httpPort", &o.http_port, 10008, "HTTP server port");
  set.Int("responsePort", &o.response_port, 10009, "OSC response port");
  set.String("responseHost", &o.response_host, "255.255.255.255", "OSC response address (IPv4)");
  set.Int("timeout", &o.timeout_ms, 200, "message timeout in milliseconds");
  set.Version(kVersion);
  set.Bool("verbose", &o.verbose, false, "show additional logs to console");
  set.String("amplifier", &o.amplifier, "/etc/vantrel/configurations/amplifier.json", "the amplifier identity file");
  set.String("scheme", &o.scheme, "/etc/vantrel/firmware/dsp/in-use.json", "the DSP scheme in use");
  set.String("timedatectl", &o.timedatectl, "/usr/bin/timedatectl", "the program that sets the time zone");
  set.String("reboot", &o.reboot, "/usr/bin/umount-and-reboot.sh", "the program that reboots the board");
  set.ParseOrExit(argc, argv);
  return o;
}

namespace {

bool IsIPv4(const std::string& text) {
  in_addr parsed{};
  return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

}  // namespace

basekit::Result<void> CheckOptions(const Options& o) {
  if (!IsIPv4(o.address)) return basekit::Fail(basekit::Format("Address %s is not a valid IPv4 address", o.address));
  for (const int port : {o.osc_port, o.http_port, o.response_port}) {
    if (port < 0 || port > 65535) return basekit::Fail(basekit::Format("Port %d is invalid, must be between 0 and 65535", port));
  }
  if (o.timeout_ms < 50 || o.timeout_ms > 2000) {
    return basekit::Fail(basekit::Format("Invalid timeout %d, should be in range [%d, %d] milliseconds", o.timeout_ms, 50, 2000));
  }
  if (!IsIPv4(o.response_host)) {
    return basekit::Fail(basekit::Format("Address %s is not a valid IPv4 address", o.response_host));
  }
  return {};
}

}  // namespace oscbridge
