/*
 * Binds each command-line flag to a field of Options together with its default, then lets one
 * parse fill them in. ParseOrExit comes after the last flag is declared, because it can only
 * recognise flags the set already knows.
 */
#include "src/options.h"

#include "basekit/options.h"

namespace systemhand {

Options ParseOptions(int argc, char** argv) {
  Options options;
  // The path defaults are read from a fresh SmbPaths, so they are not repeated here.
  const SmbPaths defaults;
  // argv[0] exists only when argc is above 0.
  basekit::OptionSet set(argc > 0 ? argv[0] : "systemhand");
  set.String("http", &options.http, "49111", "grpc server's http port");
  set.Version(kVersion);
  set.Bool("verbose", &options.verbose, false, "show additional logs to console");
  set.String("conf", &options.conf, "/etc/vantrel/configurations/system.json", "service configuration file");
  // The board's paths stay the defaults; the development stack and the tests point them elsewhere.
  set.String("mountcifs", &options.paths.mount_program, defaults.mount_program, "CIFS mount program");
  set.String("umount", &options.paths.umount_program, defaults.umount_program, "unmount program");
  set.String("mounts", &options.paths.mounts_table, defaults.mounts_table, "the kernel's table of mounted file systems");
  set.String("credentials", &options.paths.credentials, defaults.credentials, "SMB credentials file");
  set.String("mountpoint", &options.paths.mount_point, defaults.mount_point, "folder the share is mounted on");
  set.ParseOrExit(argc, argv);
  return options;
}

}  // namespace systemhand
