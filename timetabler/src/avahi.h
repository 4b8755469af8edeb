#pragma once
// Host names resolved by Avahi on the system bus (ResolveHostName).

#include <memory>

#include "src/executor.h"

namespace dbuskit {
class Bus;
}

namespace timetabler {

class AvahiResolver final : public HostResolver {
 public:
  // Null, with the line "cannot create dbus connection : %+v" at error level, when the system bus
  // cannot be reached.
  static std::shared_ptr<AvahiResolver> Connect(basekit::Logger& log);
  explicit AvahiResolver(std::shared_ptr<dbuskit::Bus> bus) : bus_(std::move(bus)) {}
  basekit::Result<std::string> Resolve(const std::string& host) override;

 private:
  std::shared_ptr<dbuskit::Bus> bus_;
};

}  // namespace timetabler
