#include "frame/options.h"

#include "basekit/options.h"

namespace serpiogate {

Options ParseOptions(int argc, char** argv) {
  Options options;
  basekit::OptionSet set(argc > 0 ? argv[0] : "serpiogate");
  set.Int("port", &options.port, 80, "server http port");
  set.String("static", &options.static_folder, "/usr/lib64/plinthweb/", "static assets folder");
  set.Bool("swagger", &options.swagger, false, "serve swagger page");
  set.Bool("debug", &options.debug, false, "router debug mode");
  set.Int("workers", &options.workers, 64, "request handlers running at once, at most");
  // The board's files and programs stay the defaults; the tests and the development stack point
  // them at a root of their own and at stand-ins.
  const BoardPaths board;
  set.String("data", &options.board.data, board.data, "data partition, the root of file downloads");
  set.String("ntp", &options.board.ntp, board.ntp, "time service settings file holding the NTP servers");
  set.String("uptime", &options.board.uptime, board.uptime, "file giving the seconds since boot");
  set.String("date", &options.board.date, board.date, "clock program");
  set.String("timedatectl", &options.board.timedatectl, board.timedatectl, "time zone program");
  set.String("reboot", &options.board.reboot, board.reboot, "program that unmounts the data partitions and reboots");
  set.Version(kVersion);
  set.ParseOrExit(argc, argv);
  return options;
}

}  // namespace serpiogate
