#pragma once
// What the preset operations need of the other daemons, one small interface per daemon. The client
// wrappers of clients/ serve them (peer_adapters.h); tests put recording stand-ins in their place.
// Every call is one rpc of the daemon; a failure comes back as the error the wrapper logged.

#include <string>
#include <string_view>
#include <vector>

#include "basekit/error.h"
#include "clients/defaulted.h"
#include "confsections/fir.h"
#include "confsections/groups.h"
#include "confsections/output_configuration.h"

namespace presetvault {

// The hardware daemon: DSP sections, groups, output configuration, AES, FIR, channel modes and the
// factory presets.
class HalPort {
 public:
  virtual ~HalPort() = default;
  // The DSP scheme with its present values, as JSON text.
  virtual Defaulted<std::string> GetDSPScheme() = 0;
  // The verifying write: the daemon's reply must say true.
  virtual basekit::Result<void> WriteAudioSection(const std::string& section, const std::string& content) = 0;
  // The write that checks nothing.
  virtual void WriteAudioSectionWithoutErrorsChecks(const std::string& section, const std::string& content) = 0;
  virtual basekit::Result<void> WriteGroup(int slot, const confsections::SingleGroup& group) = 0;
  virtual basekit::Result<void> WriteOutputConfiguration(const std::string& channel,
                                                         const confsections::OutputConfigurationStruct& record) = 0;
  virtual basekit::Result<void> ApplyOutputConfiguration() = 0;
  virtual Defaulted<bool> GetAES() = 0;
  virtual basekit::Result<void> SetAES(bool on) = 0;
  virtual Defaulted<int> GetNumberOfChannels() = 0;
  virtual basekit::Result<void> SetFIR(int slot, const confsections::FirFilter& filter) = 0;
  // The header GUID of every factory preset, in the daemon's order.
  virtual Defaulted<std::vector<int>> ListFactoryPresetGuids() = 0;
  virtual basekit::Result<void> DeleteFactoryPreset(int guid) = 0;
  virtual basekit::Result<void> SetPBTL(int channel, int mode) = 0;
};

// The access point as the network manager takes it.
struct APInfo {
  std::string Name;
  std::string Pwd;  // a secret: never logged
  std::string Prefix;
};

// The network manager.
class NetworkPort {
 public:
  virtual ~NetworkPort() = default;
  virtual basekit::Result<void> SetTechnology(const std::string& name, bool on) = 0;
  virtual basekit::Result<void> APPower(bool on, const APInfo& info) = 0;
  virtual basekit::Result<void> EnableEthernetDHCP() = 0;
};

// The Bluetooth manager.
class BluetoothPort {
 public:
  virtual ~BluetoothPort() = default;
  virtual basekit::Result<void> SetAlias(const std::string& alias) = 0;
  virtual Defaulted<std::string> GetAlias() = 0;
  virtual basekit::Result<void> SetPowerOnBoot(bool on) = 0;
  virtual basekit::Result<void> SetDiscoverableOnBoot(bool on) = 0;
  virtual basekit::Result<void> SetAlwaysDiscoverable(bool on) = 0;
  virtual basekit::Result<void> SetSecurePairing(bool on) = 0;
  virtual basekit::Result<void> SetPassword(const std::string& password) = 0;
};

// The media player.
class PlayerPort {
 public:
  virtual ~PlayerPort() = default;
  virtual basekit::Result<void> SetMode(const std::string& mode) = 0;
  virtual basekit::Result<void> SetAutostart(bool on) = 0;
  virtual basekit::Result<void> SetVolume(int volume) = 0;
};

// The labels service.
class LabelsPort {
 public:
  virtual ~LabelsPort() = default;
  virtual basekit::Result<void> WriteLabel(const std::string& matrix, const std::string& direction, int channel,
                                           const std::string& name) = 0;
};

// Priorities of the notification contract.
enum class Priority { kLow = 0, kMid = 1, kHigh = 2 };

// The notification service: the service's preset events (MessageType "DevicePreset", ValueType
// "String", Subsystem "PRESETVAULT") and the progress of an apply ("TaskProgress"). Results are not
// examined: a notification that cannot be sent changes nothing.
class EventsPort {
 public:
  virtual ~EventsPort() = default;
  virtual void PresetEvent(std::string_view path, std::string_view value, Priority priority) = 0;
  virtual void NotifyLoadingProgress(int jobs, int completed, std::string_view current) = 0;
};

// The daemons an operation reaches; they outlive the operations.
struct Peers {
  HalPort& hal;
  NetworkPort& network;
  BluetoothPort& bluetooth;
  PlayerPort& player;
  LabelsPort& labels;
  EventsPort& events;
};

}  // namespace presetvault
