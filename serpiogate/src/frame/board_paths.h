#pragma once
// The board's files and programs that areas read, write and run. The board's paths stay the
// defaults (the gateway's options override each one); the registry hands them to every area that
// takes them, so that tests build an area over a temporary root and the development stack over its
// own root and stand-in programs.

#include <string>

namespace serpiogate {

struct BoardPaths {
  std::string data = "/data";                             // the data partition
  std::string ntp = "/etc/systemd/timesyncd.conf";        // the time service's settings
  std::string uptime = "/proc/uptime";                    // seconds since boot
  std::string date = "/bin/date";                         // the clock tool
  std::string timedatectl = "/usr/bin/timedatectl";       // the time-zone tool
  std::string reboot = "/usr/bin/umount-and-reboot.sh";   // unmounts the data partitions and reboots
};

}  // namespace serpiogate
