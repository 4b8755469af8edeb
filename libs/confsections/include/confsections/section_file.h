#pragma once
// The section files of the configuration folder: which file holds each section, how its text is
// read (whole or not at all) and written (atomically, in the form its writers use).
//
//   confsections::SectionFolder folder(options.conf, &log);
//   auto wifi = folder.GetWifiConfiguration();          // basekit::Result<WifiStruct>
//   if (!wifi) ...                                        // the error line is already logged
//   folder.Write(confsections::EthernetStruct{.Method = "dhcp"});

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "basekit/error.h"
#include "basekit/logger.h"
#include "confsections/amplifier.h"
#include "confsections/bluetooth.h"
#include "confsections/device_presets.h"
#include "confsections/fir.h"
#include "confsections/firmware.h"
#include "confsections/groups.h"
#include "confsections/labels.h"
#include "confsections/network.h"
#include "confsections/output_configuration.h"
#include "confsections/player.h"
#include "confsections/security.h"

namespace confsections {

inline constexpr std::string_view kDefaultFolder = "/etc/vantrel/configurations/";

// The file of each section type and the permission bits it is written with. Files that hold a
// secret (pass phrases, PINs, the soft-lock hash, the access point's fallback pass phrase) are
// written 0600.
template <class Section>
struct SectionFile;

#define CONFSECTIONS_FILE(Section, file, mode)      \
  template <>                                       \
  struct SectionFile<Section> {                     \
    static constexpr std::string_view kName = file; \
    static constexpr unsigned kMode = mode;         \
  }
CONFSECTIONS_FILE(AmplifierStruct, "amplifier.json", 0666);
CONFSECTIONS_FILE(DSPStruct, "dsp.json", 0644);
CONFSECTIONS_FILE(MicroStruct, "micro.json", 0644);
CONFSECTIONS_FILE(WifiStruct, "wifi.json", 0600);
CONFSECTIONS_FILE(EthernetStruct, "ethernet.json", 0666);
CONFSECTIONS_FILE(BluetoothStruct, "bluetooth.json", 0600);
CONFSECTIONS_FILE(PlayerStruct, "player.json", 0666);
CONFSECTIONS_FILE(OutputConfigurationSection, "output-configuration.json", 0666);
CONFSECTIONS_FILE(GroupsSection, "groups.json", 0666);
CONFSECTIONS_FILE(FirSection, "fir.json", 0666);
CONFSECTIONS_FILE(LabelsConfiguration, "labels.json", 0666);
CONFSECTIONS_FILE(DevicePresetServiceStruct, "device-presets.json", 0600);
CONFSECTIONS_FILE(SecurityConfiguration, "security.json", 0600);
#undef CONFSECTIONS_FILE

// Decodes a parsed value over `section`, whole or not at all: on error `section` is unchanged.
// Keys absent from the value keep what `section` held (decoding over defaults).
template <class Section>
basekit::Result<void> DecodeSection(const nlohmann::json& value, Section& section);

// The section from a file's text, starting from the zero section. Text that is not JSON, or a
// value of the wrong JSON type anywhere in it, is an error and gives no section.
template <class Section>
basekit::Result<Section> ParseSection(std::string_view text);

// The file's text as the section's writers write it:
//   amplifier, wifi, ethernet    compact, keys in ascending order (the network manager's form)
//   dsp, micro                   one space of indentation, keys as declared (the firmware initialiser's)
//   bluetooth                    compact, the Bluetooth manager's key order
//   labels                       two spaces, matrices in ascending order, "media" always written
//   device-presets               two spaces, keys lower-cased and in ascending order
//   security                     compact, softLock, softLockPasswordHash, tokens (null when none)
//   player, output-configuration, groups, fir    compact, keys as declared, channels in order
// No final newline. The only error is a number that JSON cannot carry (NaN, infinities).
template <class Section>
basekit::Result<std::string> SectionText(const Section& section);

// Reads and parses one section file. On failure, when a logger is given, it logs at error
// "Cannot read file <path> : <error>", or "Cannot parse JSON : <error>" ("Cannot parse output
// configuration JSON : <error>" for the output configuration); the error is returned.
template <class Section>
basekit::Result<Section> ReadSectionFile(const std::string& path, basekit::Logger* log = nullptr);

// Replaces the file atomically with SectionText, with the section's permission bits.
template <class Section>
basekit::Result<void> WriteSectionFile(const std::string& path, const Section& section);

// The configuration folder of one program: tests pass a temporary folder. With a logger, failed
// reads log their error line (the preset service's readers); without, they log nothing.
class SectionFolder {
 public:
  explicit SectionFolder(std::string folder = std::string(kDefaultFolder), basekit::Logger* log = nullptr);

  const std::string& Folder() const { return folder_; }
  std::string PathOf(std::string_view file_name) const;
  template <class Section>
  std::string PathOf() const {
    return PathOf(SectionFile<Section>::kName);
  }

  template <class Section>
  basekit::Result<Section> Read() const {
    return ReadSectionFile<Section>(PathOf<Section>(), log_);
  }
  template <class Section>
  basekit::Result<void> Write(const Section& section) const {
    return WriteSectionFile<Section>(PathOf<Section>(), section);
  }

  // The readers under the names the programs give them.
  basekit::Result<AmplifierStruct> GetAmplifierConfiguration() const { return Read<AmplifierStruct>(); }
  basekit::Result<DSPStruct> GetDspConfiguration() const { return Read<DSPStruct>(); }
  basekit::Result<DSPStruct> GetDSPConfiguration() const { return Read<DSPStruct>(); }
  basekit::Result<MicroStruct> GetMicroConfiguration() const { return Read<MicroStruct>(); }
  basekit::Result<GroupsSection> GetGroupsConfiguration() const { return Read<GroupsSection>(); }
  basekit::Result<OutputConfigurationSection> GetOutconfConfiguration() const {
    return Read<OutputConfigurationSection>();
  }
  basekit::Result<WifiStruct> GetWifiConfiguration() const { return Read<WifiStruct>(); }
  basekit::Result<EthernetStruct> GetEthernetConfiguration() const { return Read<EthernetStruct>(); }
  basekit::Result<BluetoothStruct> GetBluetoothConfiguration() const { return Read<BluetoothStruct>(); }
  basekit::Result<PlayerStruct> GetPlayerConfiguration() const { return Read<PlayerStruct>(); }
  basekit::Result<FirSection> GetFIRConfiguration() const { return Read<FirSection>(); }
  basekit::Result<LabelsConfiguration> GetChannelsConfiguration() const { return Read<LabelsConfiguration>(); }
  basekit::Result<SecurityConfiguration> GetSecurityConfiguration() const { return Read<SecurityConfiguration>(); }
  basekit::Result<DevicePresetServiceStruct> GetDevicePresetConfiguration() const {
    return Read<DevicePresetServiceStruct>();
  }

 private:
  std::string folder_ = {};
  basekit::Logger* log_;
};

}  // namespace confsections
