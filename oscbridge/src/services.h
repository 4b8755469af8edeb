#pragma once
// The service layer: one client per daemon the routes change the device through, each turning a
// route's values into that daemon's requests and its replies into plain values. Every operation runs
// all its calls under one deadline of kOperationTimeout and does not retry; a failing call's error
// is returned unchanged. Connections are made in the background, so a daemon that is down is no
// error until it is called. Only the .cpp files of this layer see gRPC.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "confsections/amplifier.h"

namespace basekit {
class Logger;
}

namespace oscbridge {

inline constexpr std::chrono::seconds kOperationTimeout{2};

class BluetoothService {
 public:
  BluetoothService(const std::string& address, basekit::Logger& log);
  ~BluetoothService();
  basekit::Result<void> SetAlias(const std::string& alias);
  basekit::Result<void> SetPower(bool on);
  basekit::Result<void> SetDiscoverable(bool on);
  basekit::Result<void> ClearCache();

 private:
  struct Stubs;
  std::unique_ptr<Stubs> stubs_;
};

class DevicePresetsService {
 public:
  DevicePresetsService(const std::string& address, basekit::Logger& log);
  ~DevicePresetsService();
  basekit::Result<void> CreatePreset(const std::string& name);
  basekit::Result<void> DeletePreset(const std::string& name);
  basekit::Result<void> RecallAllPreset(const std::string& name);
  basekit::Result<void> RecallPreset(const std::string& name, const std::vector<std::string>& sections);

 private:
  struct Stubs;
  std::unique_ptr<Stubs> stubs_;
};

// A DSP block's address.
struct BlockAddress {
  std::string section;
  std::string channel;
  std::string block;
};

// The filter types of the hardware daemon, by index.
inline constexpr const char* kFilterTypes[] = {"PARAMETRIC_FILTER", "LP_FILTER",  "LS_FILTER",     "LP_BUTT_FILTER",
                                               "HP_FILTER",         "HS_FILTER",  "HP_BUTT_FILTER"};

class BoardhalService {
 public:
  BoardhalService(const std::string& address, basekit::Logger& log);
  ~BoardhalService();
  // The value goes as decimal text with six decimals.
  basekit::Result<void> WriteDspParameter(const BlockAddress& block, const std::string& parameter, float value);
  basekit::Result<void> WriteDspParameterDelta(const BlockAddress& block, const std::string& parameter, float value);
  basekit::Result<float> ReadDspParameter(const BlockAddress& block, const std::string& parameter);
  basekit::Result<void> WriteDspFilterType(const BlockAddress& block, std::int32_t index);
  basekit::Result<std::int32_t> ReadDspFilterType(const BlockAddress& block);
  basekit::Result<void> WriteDspBypass(const BlockAddress& block, std::int32_t bypassed);
  basekit::Result<std::int32_t> ReadDspBypass(const BlockAddress& block);
  basekit::Result<void> SetLed(std::int32_t on);
  basekit::Result<void> SetPower(std::int32_t on);
  basekit::Result<void> SetAes(std::int32_t mode);
  basekit::Result<void> SetBoardId(std::int32_t id);

 private:
  struct Stubs;
  std::unique_ptr<Stubs> stubs_;
};

class NetworkService {
 public:
  NetworkService(const std::string& address, basekit::Logger& log);
  ~NetworkService();
  basekit::Result<void> SetHostname(const std::string& name);
  basekit::Result<void> SetWifiPower(bool on);
  basekit::Result<void> SetEthernetPower(bool on);
  basekit::Result<void> SetWifiMode(std::int32_t mode);

 private:
  struct Stubs;
  std::unique_ptr<Stubs> stubs_;
};

class PlayerService {
 public:
  PlayerService(const std::string& address, basekit::Logger& log);
  ~PlayerService();
  basekit::Result<void> SetMode(std::int32_t mode);
  basekit::Result<void> Play(std::int32_t position);
  basekit::Result<void> Stop();
  basekit::Result<void> PreviousTrack();
  basekit::Result<void> NextTrack();
  basekit::Result<void> PauseResume(bool pause);
  basekit::Result<void> SetRandom(bool on);
  basekit::Result<void> SetRepeat(bool on);
  basekit::Result<void> SetVolume(std::int32_t volume);

 private:
  struct Stubs;
  std::unique_ptr<Stubs> stubs_;
};

// The player's mode name of a number: 1 Radio, 2 Bluetooth, 3 Analog, 4 Dante, else USB.
std::string PlayerModeName(std::int32_t mode);

struct SystemPaths {
  std::string amplifier = "/etc/vantrel/configurations/amplifier.json";
  std::string timedatectl = "/usr/bin/timedatectl";
  std::string reboot = "/usr/bin/umount-and-reboot.sh";
};

class SystemService {
 public:
  // Reads amplifier.json once; a file that cannot be read or decoded fails.
  static basekit::Result<std::unique_ptr<SystemService>> Create(const SystemPaths& paths);
  const confsections::AmplifierStruct& GetAmplifierConfiguration() const { return amplifier_; }
  // timedatectl set-timezone <zone>; a failure to run it or a non-zero exit is the error.
  basekit::Result<void> SetTimezone(const std::string& zone);
  // Runs the reboot program and waits for it; whatever happens is no error.
  void Reboot();

 private:
  SystemService(SystemPaths paths, confsections::AmplifierStruct amplifier)
      : paths_(std::move(paths)), amplifier_(std::move(amplifier)) {}
  const SystemPaths paths_;
  const confsections::AmplifierStruct amplifier_;
};

}  // namespace oscbridge
