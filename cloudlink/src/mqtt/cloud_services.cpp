#include "mqtt/cloud_services.h"

#include "basekit/logger.h"
#include "rpc/dial.h"
#include "sections/readers.h"

namespace cloudlink {

namespace {

std::string AddressOf(std::string_view key) { return rpc::Address(key).value_or(""); }

}  // namespace

CloudServices MakeCloudServices(SettingsHandler& settings, SectionReaders& readers, basekit::Logger& log,
                                basekit::Clock& clock, const std::string& reboot_program) {
  CloudServices services;
  services.boardhal = std::make_unique<BoardhalClient>(
      BoardhalOptions{.address = AddressOf("DSP"), .reboot_program = reboot_program, .clock = &clock}, settings,
      readers, log);
  services.notificator = NewNotificatorClient(AddressOf("NOTIFICATION"), log);
  services.tuneplay = NewTuneplayClient(AddressOf("TUNEPLAY"), log);
  services.btwarden = NewBTWardenClient(AddressOf("BLUETOOTH"), log);
  auto platform = readers.GetPlatform();
  if (!platform) log.Fatal("Cannot get device platform : %+v", platform.error());
  auto network = NewNetworkClient(readers, log);
  if (!network) {
    log.Fatal(*platform == "rpi4" ? "Cannot create Netkeeper client : %+v" : "Cannot create Netwarden client : %+v",
              network.error());
  }
  services.network.emplace(std::move(*network));
  services.upkeeper = NewUpkeeperClient(AddressOf("UPKEEPER"), log);
  services.device_preset = NewDevicePresetClient(AddressOf("DEVICEPRESET"), log);
  services.labelsmith = NewLabelsmithClient(AddressOf("LABELSMITH"), log);
  return services;
}

}  // namespace cloudlink
