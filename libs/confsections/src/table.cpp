#include "confsections/table.h"

#include <array>

namespace confsections {
namespace {

using Names = std::string_view;

constexpr Names kAmplifierReaders[] = {"serpiogate", "presetvault", "cloudlink", "oscbridge",
                                       "btwarden",   "netkeeper",   "powerwatch"};
constexpr Names kAmplifierWriters[] = {"netkeeper"};
constexpr Names kDspReaders[] = {"presetvault", "cloudlink", "labelsmith", "fw_prime_tool"};
constexpr Names kMicroReaders[] = {"cloudlink"};
constexpr Names kFirmwareWriters[] = {"fw_prime_tool"};
constexpr Names kNetworkUsers[] = {"presetvault", "netkeeper"};
constexpr Names kNetkeeper[] = {"netkeeper"};
constexpr Names kBluetoothReaders[] = {"presetvault", "cloudlink", "btwarden"};
constexpr Names kBtwarden[] = {"btwarden"};
constexpr Names kPresetvault[] = {"presetvault"};
constexpr Names kLabelsReaders[] = {"presetvault", "labelsmith"};
constexpr Names kLabelsmith[] = {"labelsmith"};
constexpr Names kDevicePresetsReaders[] = {"presetvault", "cloudlink"};
constexpr Names kSecurityUsers[] = {"serpiogate", "cloudlink"};

constexpr std::array kUses = {
    SectionUse{"amplifier.json", "AmplifierStruct", kAmplifierReaders, kAmplifierWriters,
               "netkeeper writes the key hostname only; the other keys are written outside these programs"},
    SectionUse{"dsp.json", "DSPStruct", kDspReaders, kFirmwareWriters, ""},
    SectionUse{"micro.json", "MicroStruct", kMicroReaders, kFirmwareWriters, ""},
    SectionUse{"wifi.json", "WifiStruct", kNetworkUsers, kNetkeeper, ""},
    SectionUse{"ethernet.json", "EthernetStruct", kNetworkUsers, kNetkeeper, ""},
    SectionUse{"bluetooth.json", "BluetoothStruct", kBluetoothReaders, kBtwarden, ""},
    SectionUse{"player.json", "PlayerStruct", kPresetvault, {}, "written outside these programs"},
    SectionUse{
        "output-configuration.json", "OutputConfigurationSection", kPresetvault, {}, "written outside these programs"},
    SectionUse{"groups.json", "GroupsSection", kPresetvault, {}, "written outside these programs"},
    SectionUse{"fir.json", "FirSection", kPresetvault, {}, "written outside these programs"},
    SectionUse{"labels.json", "LabelsConfiguration", kLabelsReaders, kLabelsmith, ""},
    SectionUse{"device-presets.json", "DevicePresetServiceStruct", kDevicePresetsReaders, kPresetvault, ""},
    SectionUse{"security.json", "SecurityConfiguration", kSecurityUsers, kSecurityUsers,
               "cloudlink writes the key softLock only"},
};

}  // namespace

std::span<const SectionUse> SectionUses() { return kUses; }

}  // namespace confsections
