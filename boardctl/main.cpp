// boardctl: single commands to the amplifier's boards for service work.
#include "basekit/logger.h"
#include "basekit/options.h"
#include "src/actions.h"

int main(int argc, char** argv) {
  boardctl::Options o;
  // argc may be 0, in which case argv[0] is null and cannot serve as the program name.
  basekit::OptionSet set(argc > 0 ? argv[0] : "boardctl");
  set.String("port", &o.port, "/dev/ttyAMA1", "communication port, on windows is COM(x), on linux /dev/ttyAMA(x) or /dev/tty(x)");
  set.Int("baud", &o.baud, 115200, "baud");
  set.Int64("timeout", &o.timeout_ms, 60000, "timeout in milliseconds");
  set.String("led", &o.led, "", "turn led on/off");
  set.Bool("reset", &o.reset, false, "send a reset command to the microcontroller");
  set.String("frontal", &o.frontal, "", "turn frontal led on/off");
  set.Bool("board", &o.board, false, "read board revision");
  set.Bool("hardware", &o.hardware, false, "read hardware status");
  set.Int("sms", &o.sms, 0, " S(et)M(icro)S(tatus) start/stop the microcontroller, pass 0 to stop it, 1 to start it");
  set.Bool("hardware-reset", &o.hardware_reset, false, "perform an hardware reset using gpios");
  // -1 stands for "not asked for"; Run sends attenuations for any other value, negative ones
  // included.
  set.Int("setdac", &o.setdac, -1, "set DAC attenuation in dB on all output channels");
  set.Int("channels", &o.channels, 4, "number of channels to use in various commands ( es : setdac ) , default to 4");
  set.Bool("stopauto", &o.stopauto, false, "stop all autosend from microcontroller (freeing the uart)");
  set.Bool("startauto", &o.startauto, false, "start all autosend from microcontroller");
  // Does not return for an unknown option or for -h; the tests expect exit status 2 for both.
  set.ParseOrExit(argc, argv);

  // Env keeps references to both loggers, so they must outlive the call to Run.
  basekit::Logger process_log(basekit::LogStyle::kPlain);
  basekit::Logger log;
  // The braces set the two loggers and leave the rest of Env at its defaults: std::cout for
  // results and "/" as the system root.
  return boardctl::Run(o, {process_log, log});
}
