// The remote devices of the default adapter: list, removal, and the lookup the device watcher uses.

#include <algorithm>
#include <cctype>

#include "src/bluez_controller.h"

namespace btwarden {
namespace {

using dbuskit::Value;

const char* const kDeviceInterface = "org.bluez.Device1";

dbuskit::Target DeviceAt(const std::string& path) { return {"org.bluez", path, kDeviceInterface}; }

bool SameAddress(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

// The Device1 objects below the adapter's path, in object-path order, so that replies are stable.
basekit::Result<std::vector<std::string>> BluezController::DevicesOf(int id) {
  auto reply = bus_->Call({"org.bluez", "/", "org.freedesktop.DBus.ObjectManager"}, "GetManagedObjects");
  if (!reply) return std::unexpected(reply.error());
  const std::string prefix = AdapterPath(id) + "/";
  std::vector<std::string> paths;
  if (reply->empty()) return paths;
  for (const auto& [path, interfaces] : reply->front().Entries()) {
    const std::string* text = path->Text();
    if (text != nullptr && text->starts_with(prefix) && interfaces->Find(kDeviceInterface) != nullptr) {
      paths.push_back(*text);
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

basekit::Result<std::vector<Device>> BluezController::ListDevices() {
  auto id = DefaultId();
  if (!id) return std::vector<Device>{};
  log_.Info("getting devices list ...");
  auto paths = DevicesOf(*id);
  if (!paths) {
    log_.Error("cannot get devices list : %+v", paths.error());
    return std::unexpected(paths.error());
  }
  std::vector<Device> devices;
  for (const auto& path : *paths) {
    Device device;
    const auto read = [&](const char* property, const char* failure) -> std::optional<Value> {
      auto value = bus_->GetProperty(DeviceAt(path), property);
      if (!value) {
        log_.Error(failure, value.error());
        return std::nullopt;
      }
      return *value;
    };
    if (auto v = read("Name", "cannot get device name : %+v")) device.Name = dbuskit::ToText(*v);
    if (auto v = read("Address", "cannot get device address : %+v")) device.Mac = dbuskit::ToText(*v);
    if (auto v = read("Paired", "cannot get device pairing status : %+v")) device.Paired = dbuskit::BoolFromText(*v);
    if (auto v = read("Trusted", "cannot get device trusted status : %+v")) device.Trusted = dbuskit::BoolFromText(*v);
    if (auto v = read("Connected", "cannot get device connection status : %+v")) {
      device.Connected = dbuskit::BoolFromText(*v);
    }
    devices.push_back(std::move(device));
  }
  return devices;
}

// Untrusts, unpairs and disconnects the device (each failure logged and passed over), then asks the
// adapter to forget it, whose failure is returned.
basekit::Result<void> BluezController::ForgetDevice(int id, const std::string& path, const std::string& label,
                                                    const std::string& shown_address) {
  const std::string address = dbuskit::ToText(bus_->GetProperty(DeviceAt(path), "Address").value_or(Value::String("")));
  if (auto untrusted = bus_->SetProperty(DeviceAt(path), "Trusted", Value::Bool(false)); !untrusted) {
    log_.Error("cannot untrust device %s : %+v", address, untrusted.error());
  }
  if (auto unpaired = bus_->SetProperty(DeviceAt(path), "Paired", Value::Bool(false)); !unpaired) {
    log_.Error("cannot unpair device %s : %+v", address, unpaired.error());
  }
  if (auto disconnected = bus_->Call(DeviceAt(path), "Disconnect"); !disconnected) {
    log_.Error("cannot disconnect device %s : %+v", address, disconnected.error());
  }
  auto removed = bus_->Call({"org.bluez", AdapterPath(id), "org.bluez.Adapter1"}, "RemoveDevice",
                            {Value::ObjectPath(path)});
  if (!removed) {
    log_.Error("cannot remove device %s (%s) : %+v", label, shown_address, removed.error());
    return std::unexpected(removed.error());
  }
  log_.Info("device %s (%s) removed correctly", label, shown_address);
  return {};
}

basekit::Result<void> BluezController::RemoveDevice(const std::string& address) {
  auto id = DefaultId();
  if (!id) return std::unexpected(id.error());
  auto paths = DevicesOf(*id);
  if (!paths) {
    log_.Error("cannot get devices list : %+v", paths.error());
    return std::unexpected(paths.error());
  }
  bool matched = false;
  for (const auto& path : *paths) {
    auto device_address = bus_->GetProperty(DeviceAt(path), "Address");
    if (!device_address) {
      log_.Error("cannot get device address : %+v", device_address.error());
      return std::unexpected(device_address.error());
    }
    if (!SameAddress(dbuskit::ToText(*device_address), address)) continue;
    matched = true;
    const std::string name = dbuskit::ToText(bus_->GetProperty(DeviceAt(path), "Name").value_or(Value::String("")));
    if (auto forgot = ForgetDevice(*id, path, name, address); !forgot) return forgot;
  }
  if (!matched) {
    basekit::Error missing(basekit::Format("device %s not found", address));
    log_.Error("error removing device : %+v", missing);
    return std::unexpected(missing);
  }
  return {};
}

basekit::Result<void> BluezController::RemoveAllDevices() {
  auto id = DefaultId();
  if (!id) return std::unexpected(id.error());
  log_.Info("removing all devices ...");
  auto paths = DevicesOf(*id);
  if (!paths) {
    log_.Error("cannot get devices list : %+v", paths.error());
    return std::unexpected(paths.error());
  }
  if (paths->empty()) {
    log_.Info("devices list alredy empty");
    return {};
  }
  for (const auto& path : *paths) {
    const std::string alias = dbuskit::ToText(bus_->GetProperty(DeviceAt(path), "Alias").value_or(Value::String("")));
    const std::string address =
        dbuskit::ToText(bus_->GetProperty(DeviceAt(path), "Address").value_or(Value::String("")));
    if (auto forgot = ForgetDevice(*id, path, alias, address); !forgot) return forgot;
  }
  log_.Info("all devices removed correctly");
  return {};
}

std::pair<std::string, std::string> BluezController::GetDeviceAliasAndMAC(const std::string& path) {
  auto id = DefaultId();
  auto paths = id ? DevicesOf(*id) : basekit::Result<std::vector<std::string>>(std::vector<std::string>{});
  if (!paths || std::find(paths->begin(), paths->end(), path) == paths->end()) {
    log_.Warning("Device with ObjectPath=%s not found", path);
    return {"", ""};
  }
  const auto text = [&](const char* property, const char* failure) {
    auto value = bus_->GetProperty(DeviceAt(path), property);
    if (!value) {
      log_.Error(failure, path, value.error());
      return std::string();
    }
    std::string shown = dbuskit::ToText(*value);
    std::erase(shown, '"');
    return shown;
  };
  return {text("Name", "Cannot retrieve Alias for device with ObjectPath=%s : %+v"),
          text("Address", "Cannot retrieve MAC address for device with ObjectPath=%s : %+v")};
}

}  // namespace btwarden
