#include "operations/snapshot.h"

#include <nlohmann/json.hpp>

#include "basekit/logger.h"
#include "confsections/section_file.h"
#include "jsontext/reader.h"
#include "presetdoc/defaults.h"

namespace presetvault {

basekit::Result<presetdoc::DevicePreset> Snapshot(const presetdoc::DevicePresetHeader& header, HalPort& hal,
                                                  BluetoothPort& bluetooth, const presetdoc::PresetDefaults& defaults,
                                                  basekit::Logger& log) {
  const confsections::SectionFolder& files = defaults.Sections();
  presetdoc::DevicePreset preset = defaults.GetDefaultPreset();
  preset.Header = header;

  auto scheme = hal.GetDSPScheme();
  if (!scheme.ok()) {
    log.Error("Cannot get DSP scheme : %+v", *scheme.error);
    return std::unexpected(*scheme.error);
  }
  {
    auto dsp = jsontext::Parse(scheme.value);
    if (dsp && !dsp->is_object())
      dsp = basekit::Fail(basekit::Format("json: cannot unmarshal %s into value of type object", dsp->type_name()));
    if (!dsp) {
      log.Error("Cannot unmarshal DSP data : %+v", dsp.error());
      return std::unexpected(dsp.error());
    }
    presetdoc::AudioSettingsMap settings;
    for (auto& [key, value] : dsp->items()) settings.emplace(key, std::move(value));
    preset.AudioSettings = std::move(settings);
  }

  auto groups = files.GetGroupsConfiguration();
  if (!groups) {
    log.Error("Cannot unmarshal groups content : %+v", groups.error());
    return std::unexpected(groups.error());
  }
  preset.Groups = std::move(*groups);

  auto outputs = files.GetOutconfConfiguration();
  if (!outputs) {
    log.Error("Cannot unmarshal output configuration content : %+v", outputs.error());
    return std::unexpected(outputs.error());
  }
  preset.OutputConfiguration = std::move(*outputs);

  auto wifi = files.GetWifiConfiguration();
  if (!wifi) {
    log.Error("Cannot unmarshal wifi configuration content : %+v", wifi.error());
    return std::unexpected(wifi.error());
  }
  preset.Wifi = std::move(*wifi);

  auto ethernet = files.GetEthernetConfiguration();
  if (!ethernet) {
    log.Error("Cannot unmarshal ethernet configuration content : %+v", ethernet.error());
    return std::unexpected(ethernet.error());
  }
  preset.Ethernet.Method = ethernet->Method;

  auto bt = files.GetBluetoothConfiguration();
  if (!bt) {
    log.Error("Cannot unmarshal bluetooth configuration content : %+v", bt.error());
    return std::unexpected(bt.error());
  }
  preset.Bluetooth = std::move(*bt);
  if (auto alias = bluetooth.GetAlias(); alias.ok()) preset.Bluetooth.Alias = alias.value;

  if (auto player = files.GetPlayerConfiguration(); player) preset.Player = std::move(*player);
  else log.Error("Cannot unmarshal player configuration content : %+v", player.error());

  if (auto fir = files.GetFIRConfiguration(); fir) preset.FIR = std::move(*fir);
  else log.Error("Cannot unmarshal FIR configuration content : %+v", fir.error());

  preset.AES = false;
  if (auto amplifier = files.GetAmplifierConfiguration(); amplifier && amplifier->HasAES) {
    auto aes = hal.GetAES();
    if (!aes.ok()) {
      log.Error("Cannot get AES value : %+v", *aes.error);
      return std::unexpected(*aes.error);
    }
    preset.AES = aes.value;
  } else {
    log.Info("Model has not AES, defaulting to false ...");
  }

  if (auto labels = files.GetChannelsConfiguration(); labels) preset.Labels = std::move(*labels);
  else log.Error("Cannot get channels labels, default values will be exported instead : %+v", labels.error());

  return preset;
}

}  // namespace presetvault
