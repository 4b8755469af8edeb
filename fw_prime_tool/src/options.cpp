#include "src/options.h"

#include "basekit/options.h"

namespace fwprime {

CommandLine ParseOptions(int argc, char** argv) {
  CommandLine line;
  Options& o = line.options;
  basekit::OptionSet set(argc > 0 ? argv[0] : "fw_prime_tool");
  // -v is an option like the others: it is handled by the tool's own first step, before -onlyMicro.
  set.Bool("v", &o.version, false, "prints current version");
  set.String("port", &o.port, "/dev/ttyAMA0", "communication port , on windows is COM* , on linux /dev/tty* ");
  set.String("cfg", &o.cfg, "", "name of the machine configuration file");
  set.String("mod", &o.mod, "", "path of the .json file with machine codes and amplifier modules code list");
  set.String("sn", &o.sn, "", "serial number");
  set.String("modPath", &o.modPath, "/etc/vantrel/firmware/init-configurations",
             "path of the folder containing machine configurations ");
  set.String("microFolder", &o.microFolder, "", "path of the folder containing the .bin file");
  set.String("dspFolder", &o.dspFolder, "", "path of the folder containing the .boot file");
  set.String("s", &o.s, "/etc/vantrel/firmware/dsp/in-use.json",
             "if set , create a symlink to the dsp schema for the dspService");
  set.String("microVersion", &o.microVersion, "",
             "the micro firmware version to install. If not indicated, install the latest");
  set.String("dspVersion", &o.dspVersion, "", "the dsp firmware version to install. If not indicated, install the latest");
  set.Bool("writeConfig", &o.writeConfig, false, "write .json config file for micro and dsp after the update");
  set.Int("timeout", &o.timeout, 120, "microcontroller restart timeout expressed in seconds");
  set.Bool("onlyMicro", &o.onlyMicro, false, "only install micro firmware");
  set.Bool("skiprback", &o.skiprback, false, "skip the readback programming");
  set.Float("attenuation", &o.attenuation, -3.6, "the attenuation value to set in GAINCORRECTION section's volumes");
  set.Bool("verbose", &o.verbose, false, "enable verbose logging");
  set.Bool("doublecheck", &o.doublecheck, false, "perform a double check after programming the microcontroller");
  set.ParseOrExit(argc, argv);
  line.usage = set.Usage();
  return line;
}

}  // namespace fwprime
