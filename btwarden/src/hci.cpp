#include "src/hci.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "dbuskit/bus.h"

namespace btwarden {
namespace {

// The kernel's Bluetooth socket ABI (linux/net/bluetooth).
constexpr int kAfBluetooth = 31;
constexpr int kBtProtoHci = 1;
constexpr int kMaxDevices = 16;
constexpr unsigned long kHciDevUp = _IOW('H', 201, int);
constexpr unsigned long kHciDevDown = _IOW('H', 202, int);
constexpr unsigned long kHciGetDevList = _IOR('H', 210, int);

struct DeviceRequest {
  uint16_t dev_id;
  uint32_t dev_opt;
};
struct DeviceListRequest {
  uint16_t dev_num;
  DeviceRequest dev_req[kMaxDevices];
};

basekit::Error SystemError(std::string_view what) { return basekit::Error(std::string(what) + ": " + basekit::ErrnoText(errno)); }

class Socket {
 public:
  Socket() : fd_(::socket(kAfBluetooth, SOCK_RAW | SOCK_CLOEXEC, kBtProtoHci)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

class Kernel final : public HciDevices {
 public:
  basekit::Result<int> Count() override {
    Socket socket;
    if (socket.fd() < 0) return std::unexpected(SystemError("socket"));
    DeviceListRequest list{};
    list.dev_num = kMaxDevices;
    if (::ioctl(socket.fd(), kHciGetDevList, &list) < 0) return std::unexpected(SystemError("HCIGETDEVLIST"));
    return static_cast<int>(list.dev_num);
  }
  basekit::Result<void> Up(int id) override { return Request(kHciDevUp, "HCIDEVUP", id); }
  basekit::Result<void> Down(int id) override { return Request(kHciDevDown, "HCIDEVDOWN", id); }

 private:
  static basekit::Result<void> Request(unsigned long request, std::string_view name, int id) {
    Socket socket;
    if (socket.fd() < 0) return std::unexpected(SystemError("socket"));
    if (::ioctl(socket.fd(), request, id) < 0 && errno != EALREADY) return std::unexpected(SystemError(name));
    return {};
  }
};

class OverBus final : public HciDevices {
 public:
  explicit OverBus(dbuskit::Bus& bus) : bus_(bus) {}

  basekit::Result<int> Count() override {
    auto reply = bus_.Call({"org.bluez", "/", "org.freedesktop.DBus.ObjectManager"}, "GetManagedObjects");
    if (!reply) return std::unexpected(reply.error());
    int adapters = 0;
    if (reply->empty()) return adapters;
    for (const auto& [path, interfaces] : reply->front().Entries()) {
      if (interfaces->Find("org.bluez.Adapter1") != nullptr) ++adapters;
    }
    return adapters;
  }
  basekit::Result<void> Up(int id) override { return Power(id, true); }
  basekit::Result<void> Down(int id) override { return Power(id, false); }

 private:
  basekit::Result<void> Power(int id, bool on) {
    return bus_.SetProperty({"org.bluez", AdapterPath(id), "org.bluez.Adapter1"}, "Powered", dbuskit::Value::Bool(on));
  }

  dbuskit::Bus& bus_;
};

}  // namespace

std::string AdapterName(int id) { return "hci" + std::to_string(id); }
std::string AdapterPath(int id) { return "/org/bluez/" + AdapterName(id); }

std::unique_ptr<HciDevices> KernelHci() { return std::make_unique<Kernel>(); }
std::unique_ptr<HciDevices> BusHci(dbuskit::Bus& bus) { return std::make_unique<OverBus>(bus); }

}  // namespace btwarden
