#pragma once
// The gateway's side of the system: the configuration hub's composite document and notifications
// (its NotificationService at "NOTIFICATION"), and the board's clock, time zone, NTP setting, uptime
// and reboot, through the board's files and programs (BoardPaths). Programs run from an argument
// vector, never through a shell. The gateway keeps no state of its own here.

#include <memory>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "frame/board_paths.h"

namespace serpiogate {
class WebsocketGateway;
}  // namespace serpiogate

namespace serpiogate::system {

class SystemService {
 public:
  explicit SystemService(BoardPaths board);
  ~SystemService();  // stops the relay and any reboot still waiting
  SystemService(const SystemService&) = delete;
  SystemService& operator=(const SystemService&) = delete;

  // Connects to the address of "NOTIFICATION"; fails only when the address table has none.
  basekit::Result<void> Init();
  // Relays every notification of the hub's stream to `hub` as a notification record.
  void RelayNotifications(WebsocketGateway& hub);

  // The composite configuration document's text, as the hub sends it.
  basekit::Result<std::string> GetConfiguration();
  // Broadcasts the "reboot" notification, then runs the reboot program 2 s later; returns at once.
  void Reboot();

  // The clock tool's output without its line feeds.
  basekit::Result<std::string> GetTime();
  // Hours since boot, rounded to two decimals.
  basekit::Result<float> GetUptime();
  // The NTP servers of the time service's settings ("" for the system's default servers).
  basekit::Result<std::string> GetNtp();
  // Replaces the settings file with "[Time]\nNTP=<servers>"; the caller has checked `servers`.
  basekit::Result<void> PutNtp(const std::string& servers);

  basekit::Result<std::vector<std::string>> GetTimezones();
  // The zone of the time-zone tool's status ("unknown" when it names none with a '/').
  basekit::Result<std::string> GetTimezone();
  // Sets the zone, reads it back, broadcasts the "timezone" notification and returns the zone read.
  basekit::Result<std::string> PutTimezone(const std::string& zone);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The zone name in the time-zone tool's status text: the last line naming "time zone" (in any letter
// case) that holds a blank-separated piece with a '/'; "unknown" when none does.
std::string TimezoneOfStatus(const std::string& status);

// The NTP servers of the settings text: what follows "NTP=" on the first line that begins with it
// (a commented or indented line does not count), "" when none does.
std::string NtpOfSettings(const std::string& settings);

// The hours since boot from the text of the uptime file: its first field in seconds / 3600,
// rounded to two decimals.
basekit::Result<float> HoursOfUptime(const std::string& uptime);

}  // namespace serpiogate::system
