#include "src/servers/hostname.h"

namespace netkeeperd::servers {
namespace {

using namespace std::chrono_literals;

// The UTF-8 sequence that starts at `at`, or U+FFFD for a byte that starts none.
std::string NextCharacter(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return "\xEF\xBF\xBD";
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return "\xEF\xBF\xBD";
  }
  return std::string(text.substr(at, length));
}

}  // namespace

basekit::Result<void> IsValidHostname(std::string_view name) {
  if (name.empty()) return basekit::Fail("hostname is not valid (empty)");
  if (name[0] == '-') return basekit::Fail("hostname is not valid (cannot start with '-')");
  for (std::size_t at = 0; at < name.size();) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(name[at])));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
      ++at;
      continue;
    }
    std::string character = NextCharacter(name, at);
    if (character.size() == 1) character[0] = c;
    return basekit::Fail("hostname is not valid (invalid character '" + character + "')");
  }
  return {};
}

UnitRestarter::UnitRestarter(BusSource bus, basekit::Clock& clock, basekit::Logger& log)
    : bus_(std::move(bus)), clock_(clock), log_(log), task_([this](std::stop_token stop) { Run(stop); }) {}

UnitRestarter::~UnitRestarter() {
  task_.request_stop();
  requests_.Close();
}

void UnitRestarter::Restart() { requests_.TrySend(true); }

void UnitRestarter::Run(std::stop_token stop) {
  const dbuskit::Target systemd{"org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager"};
  while (requests_.Receive(stop)) {
    if (!clock_.SleepFor(2s, stop)) return;
    auto bus = bus_();
    if (!bus) {
      log_.Error("error restarting avahi daemon: %+v", bus.error());
      continue;
    }
    using dbuskit::Value;
    if (auto done = (*bus)->Call(systemd, "RestartUnit", {Value::String("reload-hostname.service"), Value::String("replace")});
        !done) {
      log_.Error("error restarting reload hostname daemon: %+v", done.error());
    }
    if (auto done = (*bus)->Call(systemd, "RestartUnit", {Value::String("avahi-daemon.service"), Value::String("replace")});
        !done) {
      log_.Error("error restarting avahi daemon: %+v", done.error());
    }
  }
}

}  // namespace netkeeperd::servers
