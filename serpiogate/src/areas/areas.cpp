#include "areas/areas.h"

#include <vector>

#include "areas/dsp/dsp_controller.h"
#include "areas/micro/micro_controller.h"
#include "areas/netwarden/netwarden_controller.h"
#include "areas/network/netkeeper_controller.h"

#include "areas/bluetooth/bluetooth_controller.h"
#include "areas/buttons/button_controller.h"
#include "areas/cloud/cloudlink_controller.h"
#include "areas/device_preset/device_preset_controller.h"
#include "areas/discovery/peerscout_controller.h"
#include "areas/factory_presets/factory_preset_controller.h"
#include "areas/healthdoc/healthdoc_controller.h"
#include "areas/keyactor/keyactor_controller.h"
#include "areas/player/tuneplay_controller.h"
#include "areas/ndi/ndi_controller.h"
#include "areas/security/security_controller.h"
#include "areas/system/system_controller.h"

#include "areas/labels/labelsmith_controller.h"
#include "areas/mender/upkeeper_controller.h"
#include "areas/powerwatch/powerwatch_controller.h"
#include "areas/storage/itemstore_controller.h"
#include "areas/systemhand/systemhand_controller.h"
#include "areas/timetabler/timetabler_controller.h"

// Each area includes its controller's header here and adds one line to the list below, e.g.
//   {"dsp", Make<DspController>},
//   {"netwarden", Make<NetwardenController>, Platforms::kImx8Only},
//   {"network", Make<NetkeeperController>, Platforms::kNotImx8},

namespace serpiogate {

std::span<const AreaRegistration> Areas() {
  static const std::vector<AreaRegistration> kAreas = {
      {"dsp", Make<dsp::DspController>},
      {"micro", Make<micro::MicroController>},
      {"buttons", Make<buttons::ButtonController>},
      {"device-preset", Make<device_preset::DevicePresetController>},
      {"factory-presets", Make<factory_presets::FactoryPresetController>},
      {"keyactor", Make<keyactor::KeyactorController>},
      {"system", Make<system::SystemController>},
      {"security", Make<security::SecurityController>},
      {"player", Make<player::TuneplayController>},
      {"healthdoc", Make<healthdoc::HealthdocController>},
      {"timetabler", Make<timetabler::TimetablerController>},
      {"systemhand", Make<systemhand::SystemhandController>},
      {"powerwatch", Make<powerwatch::PowerwatchController>},
      {"labels", Make<labels::LabelsmithController>},
      {"storage", Make<storage::ItemstoreController>},
      {"ndi", Make<ndi::NdiController>},
      {"cloud", Make<cloud::CloudlinkController>},
      {"discovery", Make<discovery::PeerscoutController>},
      {"bluetooth", Make<bluetooth::BluetoothController>},
      {"mender", Make<mender::UpkeeperController>},
      {"netwarden", Make<netwarden_area::NetwardenController>, Platforms::kImx8Only},
      {"network", Make<network::NetkeeperController>, Platforms::kNotImx8},
  };
  return kAreas;
}

}  // namespace serpiogate
