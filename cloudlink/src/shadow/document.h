#pragma once
// The device shadow document: what the cloud wants (`desired`) and what the device reports
// (`reported`), as the records that hold it in memory and the exact JSON text of each.
//
// Keys are written as named here, in camel case, in declaration order, and never left out for being
// empty. A list is a List<T>: `null` on the wire while it was never obtained (std::nullopt), `[]`
// once it was made, even empty. Readers treat null as an empty list.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "basekit/error.h"

namespace basekit {
class Clock;
class Logger;
}  // namespace basekit
namespace jsontext {
class Writer;
}

namespace cloudlink {

template <class T>
using List = std::optional<std::vector<T>>;

// The items of a list, empty when it was never obtained.
template <class T>
const std::vector<T>& Items(const List<T>& list) {
  static const std::vector<T> none;
  return list ? *list : none;
}

// retval of a writable value: the device applied the cloud's last change, or it failed.
inline constexpr std::int64_t kRetvalApplied = 100;
inline constexpr std::int64_t kRetvalFailed = -300;

// Writable values: the value, and whether the device applied the cloud's last change of it.
struct WritableBool {
  bool value = false;
  std::int64_t retval = 0;
  bool operator==(const WritableBool&) const = default;
};
struct WritableInt {
  std::int64_t value = 0;
  std::int64_t retval = 0;
  bool operator==(const WritableInt&) const = default;
};
struct WritableString {
  std::string value = {};
  std::int64_t retval = 0;
  bool operator==(const WritableString&) const = default;
};
struct WritableStringArray {
  List<std::string> value = {};
  std::int64_t retval = 0;
  bool operator==(const WritableStringArray&) const = default;
};

struct StateOutputConfiguration {
  std::string speaker = {};
  std::int64_t speakerGUID = 0;
  std::int64_t speakerQuantity = 0;
  std::string match = {};
  std::int64_t matchGUID = 0;
  std::int64_t matchQuantity = 0;
  bool operator==(const StateOutputConfiguration&) const = default;
};
struct WritableOutputConfiguration {
  List<StateOutputConfiguration> value = {};
  std::int64_t retval = 0;
  bool operator==(const WritableOutputConfiguration&) const = default;
};

struct VolumeSection {
  std::string name = {};          // the DSP section: "INPATCH", "INPUT", "OUTPUT"
  List<double> channels = {};     // the gain of each channel, in channel order
  List<std::string> labels = {};  // the label of each channel
  bool operator==(const VolumeSection&) const = default;
};
struct WritableVolumeSection {
  VolumeSection value = {};
  std::int64_t retval = 0;
  bool operator==(const WritableVolumeSection&) const = default;
};

// One factory speaker preset as the amplifier client gives it. In the document it is the list
// [guid, name, impedance, maxQuantity].
struct StateFactoryPreset {
  std::string name = {};
  std::int64_t guid = 0;
  std::int64_t maxQuantity = 0;
  std::int64_t impedance = 0;
  bool operator==(const StateFactoryPreset&) const = default;
};

struct StateSectionAmplifier {
  std::string serial = {};
  std::string hostname = {};
  std::string model = {};
  WritableBool standby = {};                      // true when the amplifier is not powered
  List<std::vector<std::int64_t>> signal = {};    // inputs, then outputs: 1 where a signal is present
  bool operator==(const StateSectionAmplifier&) const = default;
};
struct StateSectionBluetooth {
  std::string alias = {};
  bool power = false;
  bool operator==(const StateSectionBluetooth&) const = default;
};
struct StateSectionDevicePreset {
  std::string lastApplied = {};
  WritableStringArray presets = {};
  bool operator==(const StateSectionDevicePreset&) const = default;
};
// The firmware of the DSP or of the microcontroller.
struct StateSectionFirmware {
  std::string onboardVersion = {};
  std::string programmingDate = {};
  bool operator==(const StateSectionFirmware&) const = default;
};
using StateSectionDSP = StateSectionFirmware;
using StateSectionMicro = StateSectionFirmware;
struct StateSectionEthernet {
  std::string mac = {};
  std::string ip = {};
  std::string netmask = {};
  std::string method = {};
  bool operator==(const StateSectionEthernet&) const = default;
};
struct StateSectionClient {
  WritableInt reportInterval = {};
  std::int64_t reportIntervalMin = 0;
  std::int64_t reportIntervalMax = 0;
  std::int64_t heartbeatInterval = 0;
  bool operator==(const StateSectionClient&) const = default;
};
struct StateSectionOutputConfiguration {
  WritableOutputConfiguration applied = {};  // one entry per output channel
  List<StateFactoryPreset> presets = {};
  bool operator==(const StateSectionOutputConfiguration&) const = default;
};
struct StatePlayer {
  WritableString mode = {};
  std::string current = {};
  std::int64_t currentLength = 0;
  WritableString state = {};
  std::int64_t playlist = 0;
  WritableInt volume = {};
  WritableInt seek = {};
  bool operator==(const StatePlayer&) const = default;
};
struct StateSectionPlayer {
  StatePlayer status = {};
  bool operator==(const StateSectionPlayer&) const = default;
};
struct StateSectionSecurity {
  WritableBool lock = {};
  bool operator==(const StateSectionSecurity&) const = default;
};
struct StateSectionWifi {
  bool power = false;
  std::string mode = {};  // "client" or "hotspot"
  std::string mac = {};
  std::string ip = {};
  std::string netmask = {};
  std::string apName = {};
  bool operator==(const StateSectionWifi&) const = default;
};
struct StateSectionOS {
  std::string version = {};
  std::string available = {};
  bool availableDownloaded = false;
  bool operator==(const StateSectionOS&) const = default;
};
struct StateSectionGeneral {
  std::int64_t temperatureThreshold = 0;
  List<std::int64_t> temperatures = {};  // one per output channel
  List<bool> protections = {};           // one per output channel
  WritableBool led = {};
  bool operator==(const StateSectionGeneral&) const = default;
};
struct StateSectionRouting {
  List<std::vector<bool>> value = {};  // a row per channel of the matrix, true where an input is routed
  std::int64_t retval = 0;
  bool operator==(const StateSectionRouting&) const = default;
};
struct StateSectionVolumeSpecs {
  std::int64_t min = 0;
  std::int64_t max = 0;
  double step = 0;
  bool operator==(const StateSectionVolumeSpecs&) const = default;
};

struct DeviceData {
  StateSectionAmplifier amplifier = {};
  StateSectionBluetooth bluetooth = {};
  StateSectionDevicePreset devicePreset = {};
  StateSectionDSP dsp = {};
  StateSectionEthernet ethernet = {};
  StateSectionMicro micro = {};
  StateSectionClient client = {};
  StateSectionOutputConfiguration outputConfiguration = {};
  StateSectionPlayer player = {};
  StateSectionSecurity security = {};
  StateSectionWifi wifi = {};
  StateSectionOS os = {};
  StateSectionGeneral general = {};
  StateSectionRouting routing = {};
  StateSectionVolumeSpecs volumeSpecs = {};
  List<WritableVolumeSection> volumes = {};  // INPATCH, INPUT, OUTPUT, those the DSP has
  bool operator==(const DeviceData&) const = default;
};

// A remote command's parameters and its progress: 0 started, 50 running, 100 done, -100 failed,
// -400 wrong parameters, -500 unknown command.
struct CommandContent {
  std::vector<std::string> parms = {};  // always a list: [] for a command without parameters
  std::int64_t retval = 0;
  bool operator==(const CommandContent&) const = default;
};

// In memory only.
struct State {
  DeviceData desired = {};
  DeviceData reported = {};
  bool operator==(const State&) const = default;
};
struct Command {
  std::string Name = {};
  CommandContent Content = {};
  bool operator==(const Command&) const = default;
};

#define CLOUDLINK_SHADOW_JSON(Type)                    \
  void Encode(jsontext::Writer& out, const Type& value); \
  basekit::Result<void> Decode(const nlohmann::json& object, Type& value)
CLOUDLINK_SHADOW_JSON(WritableBool);
CLOUDLINK_SHADOW_JSON(WritableInt);
CLOUDLINK_SHADOW_JSON(WritableString);
CLOUDLINK_SHADOW_JSON(WritableStringArray);
CLOUDLINK_SHADOW_JSON(StateOutputConfiguration);
CLOUDLINK_SHADOW_JSON(WritableOutputConfiguration);
CLOUDLINK_SHADOW_JSON(VolumeSection);
CLOUDLINK_SHADOW_JSON(WritableVolumeSection);
CLOUDLINK_SHADOW_JSON(StateSectionAmplifier);
CLOUDLINK_SHADOW_JSON(StateSectionBluetooth);
CLOUDLINK_SHADOW_JSON(StateSectionDevicePreset);
CLOUDLINK_SHADOW_JSON(StateSectionFirmware);
CLOUDLINK_SHADOW_JSON(StateSectionEthernet);
CLOUDLINK_SHADOW_JSON(StateSectionClient);
CLOUDLINK_SHADOW_JSON(StateSectionOutputConfiguration);
CLOUDLINK_SHADOW_JSON(StatePlayer);
CLOUDLINK_SHADOW_JSON(StateSectionPlayer);
CLOUDLINK_SHADOW_JSON(StateSectionSecurity);
CLOUDLINK_SHADOW_JSON(StateSectionWifi);
CLOUDLINK_SHADOW_JSON(StateSectionOS);
CLOUDLINK_SHADOW_JSON(StateSectionGeneral);
CLOUDLINK_SHADOW_JSON(StateSectionRouting);
CLOUDLINK_SHADOW_JSON(StateSectionVolumeSpecs);
CLOUDLINK_SHADOW_JSON(DeviceData);
CLOUDLINK_SHADOW_JSON(CommandContent);
CLOUDLINK_SHADOW_JSON(State);
#undef CLOUDLINK_SHADOW_JSON

// The compact text. A value JSON cannot carry (a gain that is NaN) logs "Cannot marshal DeviceData
// into JSON : <error>" or "Cannot marshal State into JSON : <error>" and gives the error.
basekit::Result<std::string> Marshal(const DeviceData& data, basekit::Logger& log);
basekit::Result<std::string> Marshal(const State& state, basekit::Logger& log);
// {"parms":[...],"retval":N}, or "{}" should it fail.
std::string Marshal(const CommandContent& content);
// An object of any values, its keys in ascending order; a failure logs "Cannot marshal object :
// <error>".
basekit::Result<std::string> MarshalGeneric(const std::map<std::string, nlohmann::json>& object, basekit::Logger& log);

// Decodes `text` over `state`, keys matched exactly first, then without regard to case. Text that
// is not JSON changes nothing; a value of the wrong type keeps its field as it was while the other
// fields are still decoded. Either failure logs "Cannot unmarshal into State : <error>".
basekit::Result<void> FromJSON(std::string_view text, State& state, basekit::Logger& log);

// Whole seconds since the Unix epoch.
std::int64_t UnixTimestamp(const basekit::Clock& clock);

}  // namespace cloudlink
