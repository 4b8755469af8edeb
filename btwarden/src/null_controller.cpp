#include <unistd.h>

#include "basekit/logger.h"
#include "src/controller.h"

namespace btwarden {
namespace {

basekit::Result<void> Empty() { return basekit::Fail("empty controller"); }

class NullBTController final : public BTController {
 public:
  void BroadcastNotification(Notice) override {}
  void DeleteClientChannel(int) override {}
  basekit::Result<Status> GetAdapterStatus() override { return UnknownStatus(); }
  bool GetAlwaysDiscoverable() override { return false; }
  int GetDiscoverableTime() override { return 0; }
  std::string GetPassword() override { return ""; }
  bool GetSecurePairing() override { return false; }
  basekit::Result<std::vector<Device>> ListDevices() override { return std::vector<Device>{}; }
  basekit::Result<void> PowerOff() override { return Empty(); }
  basekit::Result<void> PowerOn() override { return Empty(); }
  basekit::Result<void> RemoveAllDevices() override { return Empty(); }
  basekit::Result<void> RemoveDevice(const std::string&) override { return Empty(); }
  Notice ReturnAdapterStatusNotification() override { return AdapterChange(UnknownStatus()); }
  basekit::Result<void> SetAlias(const std::string&) override { return Empty(); }
  basekit::Result<void> SetAlwaysDiscoverable(bool) override { return Empty(); }
  basekit::Result<void> SetDefaultController(int) override { return Empty(); }
  basekit::Result<void> SetDiscoverableOff() override { return Empty(); }
  basekit::Result<void> SetDiscoverableOn() override { return Empty(); }
  basekit::Result<void> SetPairableOff() override { return Empty(); }
  basekit::Result<void> SetPairableOn() override { return Empty(); }
  basekit::Result<void> SetPassword(const std::string&) override { return Empty(); }
  basekit::Result<void> SetSecurePairing(bool) override { return Empty(); }
  basekit::Result<void> UpdateControllersID() override { return Empty(); }
};

}  // namespace

Status UnknownStatus() { return {.Name = "Unknown", .Alias = "Unknown"}; }

std::shared_ptr<BTController> NullController() { return std::make_shared<NullBTController>(); }

std::string HostnameOrUnknown(basekit::Logger* log) {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) {
    if (log != nullptr) {
      log->Error("cannot get hostname, no hostname will be assigned to the notification : %+v",
                 basekit::ErrnoText(errno));
    }
    return "unknown";
  }
  return name;
}

}  // namespace btwarden
