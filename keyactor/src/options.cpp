/*
 * Binds each command-line option to a field of Options, with its default and help text, and parses
 * the arguments into them.
 */
#include "src/options.h"

#include "basekit/options.h"

namespace keyactor {

Options ParseOptions(int argc, char** argv) {
  Options options;
  // An empty argument list has no program name to read, hence the fixed one.
  basekit::OptionSet set(argc > 0 ? argv[0] : "keyactor");
  set.Bool("verbose", &options.verbose, false, "show additional logs to console");
  set.Version(kVersion);
  set.Int("debounce", &options.debounce, 100, "debounce time in milliseconds");
  set.String("cmdfile", &options.cmdfile, "/etc/vantrel/commands.json", "path to the command json file");
  set.String("dfp", &options.dfp, "/etc/vantrel/firmware/dsp/in-use.json", "path to the dsp file");
  set.String("cfg", &options.cfg, "/etc/vantrel/configurations/keyactor.json", "the configuration file path ");
  set.String("prm", &options.prm, "/data/keyactorParam.json", "the parameters file path");
  set.String("devdir", &options.devdir, "/dev/", "the folder watched for the remote's receiver");
  // The set was given pointers into options, so this comes after the last registration and before
  // the return.
  set.ParseOrExit(argc, argv);
  return options;
}

}  // namespace keyactor
