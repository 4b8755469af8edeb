/*
 * Asks Avahi over the system bus for the address of a host name, which Executor then sends to.
 * Connect gives null without a bus, and Executor then uses host names as written.
 */
#include "src/avahi.h"

#include "basekit/logger.h"
#include "dbuskit/bus.h"

namespace timetabler {

using dbuskit::Value;

std::shared_ptr<AvahiResolver> AvahiResolver::Connect(basekit::Logger& log) {
  auto bus = dbuskit::Bus::System();
  if (!bus) {
    log.Error("cannot create dbus connection : %+v", bus.error());
    return nullptr;
  }
  return std::make_shared<AvahiResolver>(*bus);
}

basekit::Result<std::string> AvahiResolver::Resolve(const std::string& host) {
  // interface and protocols any, no flags; the answer's address is its fifth value.
  auto reply = bus_->Call({"org.freedesktop.Avahi", "/", "org.freedesktop.Avahi.Server"}, "ResolveHostName",
                          {Value::Int32(-1), Value::Int32(-1), Value::String(host), Value::Int32(-1), Value::Uint32(0)});
  if (!reply) return std::unexpected(reply.error());
  // The size is checked before the index, so a short answer or a fifth value that is not text
  // becomes an error.
  if (reply->size() < 5 || !(*reply)[4].Text()) return basekit::Fail("unexpected answer of ResolveHostName");
  return std::string(*(*reply)[4].Text());
}

}  // namespace timetabler
