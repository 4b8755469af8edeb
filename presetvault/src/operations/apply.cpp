/*
 * Brings a device to the state held in a preset by writing it, part by part, to the daemons behind
 * the peers. Apply follows a plan computed up front: audio sections, then groups, then the output
 * configuration, and for a full preset the chosen system sections and the record of the last
 * applied name. Progress is announced along the way. The private helpers each handle one part and
 * differ in how they treat failure: some stop at the first error, some carry on and return one
 * error, and some only log.
 */
#include "operations/apply.h"

#include <algorithm>
#include <utility>

#include "basekit/logger.h"
#include "basekit/text.h"
#include "confsections/section_file.h"
#include "operations/apply_plan.h"

namespace presetvault {

Applier::Applier(Peers& peers, const confsections::SectionFolder& sections, RecordLastApplied record,
                 basekit::Logger& log)
    : peers_(peers), sections_(sections), record_(std::move(record)), log_(log) {}

// An early return leaves the parts already written in place, as nothing here rolls them back. The
// options decide how strict the run is: with no_error_checks, refused audio sections, groups, FIR
// filters and AES do not end it, but a section that cannot be marshalled, a failed output
// configuration or a failed wifi step still does.
basekit::Result<void> Applier::Apply(const presetdoc::DevicePreset& preset, const std::vector<std::string>& audio,
                                     const std::vector<int>& system, ApplyOptions options) {
  log_.Info("Start appiflying preset %s", preset.Header.Name);
  const ApplyPlan plan = PlanApply(preset, audio, system);
  const bool full = plan.kind == PresetKind::kFull;
  int completed = 0;
  // The count goes up before it is sent, so the first notification says 1. The total stays at
  // plan.jobs throughout; the outcome of sending is not looked at, so a lost notification cannot
  // stop the apply.
  auto progress = [&](std::string_view current) {
    ++completed;
    peers_.events.NotifyLoadingProgress(plan.jobs, completed, current);
  };

  log_.Info("Writing audio sections ...");
  for (std::size_t k = 0; k < plan.audio.size(); ++k) {
    const AudioPlan& step = plan.audio[k];
    // Passed-over steps leave no trace, while skipped ones are logged with a warning. Neither
    // reaches progress().
    if (step.step == AudioStep::kPassedOver) continue;
    log_.Info("(%d) Section %s", k, step.name);
    if (step.step == AudioStep::kSkipped) {
      log_.Warning("Section %s does not exist in DSP, skipping ...", step.name);
      continue;
    }
    // Neither the presence of AudioSettings nor that of the key is tested here; both rest on the
    // plan, which must mark sections the preset lacks as passed over or skipped.
    auto text = presetdoc::MarshalSection(preset.AudioSettings->at(step.key), &log_);
    if (!text) {
      log_.Error("Cannot marshal section %s : %+v", step.name, text.error());
      return std::unexpected(text.error());
    }
    if (options.no_error_checks) {
      // The outcome is not looked at, so the section counts as completed even when the write was
      // refused.
      peers_.hal.WriteAudioSectionWithoutErrorsChecks(step.name, *text);
    } else if (auto written = peers_.hal.WriteAudioSection(step.name, *text); !written) {
      log_.Error("Cannot apply audio section %s : %+v", step.name, written.error());
      return written;
    }
    progress(step.name);
  }

  // Whether a write to the hardware daemon was refused and that ends the apply: only in a checked
  // apply (a restore). Otherwise the refusal, logged where it failed, is passed over.
  const auto refused = [&options](const basekit::Result<void>& written) {
    return !written && !options.no_error_checks;
  };

  // A preset without groups becomes an empty list, and the passes below then write nothing.
  const confsections::GroupsSection groups = preset.Groups.value_or(confsections::GroupsSection{});
  if (plan.output_groups) {
    log_.Info("Writing out-xxx groups");
    auto written = WriteGroups(groups, [](const confsections::SingleGroup& g) { return g.Type == 1; });
    if (refused(written)) return written;
  }
  if (plan.input_groups) {
    log_.Info("Writing in-xxx groups");
    auto written = WriteGroups(groups, [](const confsections::SingleGroup& g) { return g.Type == 0; });
    if (refused(written)) return written;
  }
  if (full) {
    // Groups without channels are cleared on the DSP too, so that none of the device's old groups
    // outlives the preset.
    auto written = WriteGroups(groups, [](const confsections::SingleGroup& g) {
      // Channel 0 counts as unused: {0, 0} is picked and {0, 3} is not. An empty channel list is
      // picked too, since all_of is true on an empty range. A cleared group may already have been
      // sent by one of the passes by type; it is then written again.
      return std::ranges::all_of(g.Channels, [](std::int32_t c) { return c == 0; });
    });
    if (refused(written)) return written;
  }

  if (plan.output_configuration) {
    log_.Info("Writing and applying output configuration ...");
    if (preset.OutputConfiguration) {
      for (const auto& [channel, record] : *preset.OutputConfiguration) {
        // Disabled records are left out, so the daemon is sent nothing for those channels.
        if (record.Disabled) continue;
        if (auto written = peers_.hal.WriteOutputConfiguration(channel, record); !written) {
          log_.Error("Cannot write output configuration for channel %s : %+v", channel, written.error());
          return written;
        }
      }
    }
    // Counted once for the whole step, before the apply call. Both happen even when the preset
    // holds no output records.
    progress("OUTPUTCONFIGURATION");
    if (auto applied = peers_.hal.ApplyOutputConfiguration(); !applied) {
      log_.Error("Cannot apply output configuration : %+v", applied.error());
      return applied;
    }
  }

  // If the amplifier configuration cannot be read, both flags are false, and requested FIR and AES
  // sections are skipped with a warning.
  const auto amplifier = sections_.GetAmplifierConfiguration();
  const bool has_aes = amplifier && amplifier->HasAES;
  const bool has_fir = amplifier && amplifier->HasFIR;
  log_.Info("Applying system sections (AES=%+v, FIR=%+v) ...", has_aes, has_fir);

  if (full) {
    for (const int section : system) {
      // Already handled above under the plan; without this it would be counted twice in the
      // progress.
      if (section == kOutputConfiguration) continue;
      const std::string name = SystemSectionName(section);
      // Reported before the work, unlike the audio sections, so a section that is then skipped or
      // fails has been counted as well.
      progress(name);
      log_.Info("Section %s", name);
      // Failure is weighed by section: wifi ends the apply in either mode, FIR and AES only in a
      // checked one, and Ethernet, Bluetooth, player and labels never do.
      switch (section) {
        case kWifi:
          if (auto applied = ApplyWifi(preset.Wifi); !applied) {
            log_.Error("Cannot apply system config from %s section : %+v", name, applied.error());
            return applied;
          }
          break;
        case kEthernet:
          (void)ApplyEthernet(preset.Ethernet);
          break;
        case kBluetooth:
          (void)ApplyBluetooth(preset.Bluetooth);
          break;
        case kPlayer:
          (void)ApplyPlayer(preset.Player);
          break;
        case kFir:
          if (!has_fir) {
            log_.Warning("Requested FIR, but model does not support it, skipping ...");
          } else if (auto applied = ApplyFIR(preset.FIR); refused(applied)) {
            return applied;
          }
          break;
        case kAes:
          if (!has_aes) {
            log_.Warning("Requested AES, but model does not support it, skipping ...");
          } else if (auto applied = ApplyAES(preset.AES); refused(applied)) {
            return applied;
          }
          break;
        case kLabels:
          (void)ApplyLabels(preset.Labels);
          break;
        default:
          break;
      }
    }
  }

  // Reached only if no step above returned early, so a run that was cut short never replaces the
  // recorded name. Partial presets are not recorded either.
  if (options.update_last_applied && full) {
    if (auto recorded = record_(preset.Header.Name); !recorded) {
      log_.Error("Cannot write last applied preset name : %+v", recorded.error());
      return recorded;
    }
  }
  log_.Info("Preset application done!");
  return {};
}

// Tries each picked group even after a failure, logs each refusal and returns the first. The group
// number is the position in the full list, not among the picked ones: with types 1, 0, 1 the
// output pass writes groups 0 and 2.
basekit::Result<void> Applier::WriteGroups(const confsections::GroupsSection& groups,
                                           bool (*pick)(const confsections::SingleGroup&)) {
  basekit::Result<void> first = {};
  for (std::size_t k = 0; k < groups.size(); ++k) {
    if (!pick(groups[k])) continue;
    if (auto written = peers_.hal.WriteGroup(static_cast<int>(k), groups[k]); !written) {
      log_.Error("Cannot write group %d : %+v", k, written.error());
      if (first) first = written;
    }
  }
  return first;
}

basekit::Result<void> Applier::ApplyWifi(const confsections::WifiStruct& wifi) {
  log_.Info("Applying wifi ...");
  // The technology is switched first; if that fails, the access point is left untouched.
  if (auto set = peers_.network.SetTechnology("wifi", wifi.Power); !set) return set;
  return peers_.network.APPower(wifi.APStatus, APInfo{.Name = wifi.APName, .Pwd = wifi.APPassword, .Prefix = wifi.Prefix});
}

basekit::Result<void> Applier::ApplyEthernet(const confsections::EthernetStruct& ethernet) {
  log_.Info("Applying ethernet ...");
  // Compared without regard to case, so "dhcp" matches. With another method the Ethernet service
  // is left as it is and success is returned.
  if (basekit::ToUpper(ethernet.Method) == "DHCP") return peers_.network.EnableEthernetDHCP();
  return {};
}

// The settings are independent: a failed one is logged as a warning and the next is still tried.
// The result is therefore success in every case.
basekit::Result<void> Applier::ApplyBluetooth(const confsections::BluetoothStruct& bluetooth) {
  log_.Info("Applying bluetooth ...");
  BluetoothPort& bt = peers_.bluetooth;
  if (auto r = bt.SetAlias(bluetooth.Alias); !r) log_.Warning("Cannot apply bluetooth alias : %+v", r.error());
  if (auto r = bt.SetPowerOnBoot(bluetooth.PowerOnBoot); !r)
    log_.Warning("Cannot apply bluetooth power-on-boot : %+v", r.error());
  if (auto r = bt.SetDiscoverableOnBoot(bluetooth.DiscoverableOnBoot); !r)
    log_.Warning("Cannot apply bluetooth discoverable-on-boot : %+v", r.error());
  if (auto r = bt.SetAlwaysDiscoverable(bluetooth.AlwaysDiscoverable); !r)
    log_.Warning("Cannot apply bluetooth always discoverable : %+v", r.error());
  if (auto r = bt.SetSecurePairing(bluetooth.SecurePairing); !r)
    log_.Warning("Cannot apply bluetooth secure pairing : %+v", r.error());
  if (auto r = bt.SetPassword(bluetooth.Password); !r)
    log_.Warning("Cannot apply bluetooth password : %+v", r.error());
  return {};
}

// Mode and autostart each end the sequence on failure, so a refused mode also leaves autostart and
// volume unset. A refused volume does not change the result.
basekit::Result<void> Applier::ApplyPlayer(const confsections::PlayerStruct& player) {
  log_.Info("Applying player ...");
  if (auto set = peers_.player.SetMode(player.Mode); !set) return set;
  if (auto set = peers_.player.SetAutostart(player.AutoStartOnBoot); !set) return set;
  (void)peers_.player.SetVolume(player.Volume);
  return {};
}

basekit::Result<void> Applier::ApplyFIR(const confsections::FirSection& filters) {
  log_.Info("Applying FIR ...");
  basekit::Result<void> first = {};
  for (std::size_t i = 0; i < filters.size(); ++i) {
    // An unnamed filter is not sent, and the slots after it keep their numbers: with names "" and
    // "a", only slot 1 is written.
    if (filters[i].Name.empty()) continue;
    if (auto set = peers_.hal.SetFIR(static_cast<int>(i), filters[i]); !set) {
      log_.Error("Cannot write FIR at slot %d : %+v", i, set.error());
      if (first) first = set;
    }
  }
  return first;
}

basekit::Result<void> Applier::ApplyAES(bool on) {
  log_.Info("Applying AES ...");
  return peers_.hal.SetAES(on);
}

// Walks both directions of each matrix and goes on after a refusal. Only the first failure is
// logged and returned; later ones pass silently.
basekit::Result<void> Applier::ApplyLabels(const confsections::LabelsConfiguration& labels) {
  log_.Info("Applying labels ...");
  basekit::Result<void> first;
  auto write = [&](const std::string& matrix, std::string_view direction, const std::vector<confsections::Label>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const confsections::Label& label = list[i];
      if (!label.Writable) continue;
      // A writable label without a name is sent with the empty name: the labels service then keeps
      // or refuses it by its own rules.
      const std::string name = label.Labels.empty() ? std::string() : label.Labels.front();
      // The position in the list is the channel number, counted from 0, so labels that are not
      // writable still take up a number.
      auto written = peers_.labels.WriteLabel(matrix, std::string(direction), static_cast<int>(i), name);
      if (!written && first) {
        log_.Error(direction == "in" ? "Cannot apply label %s-in-%d" : "Cannot apply label %s-out-%d", matrix, i);
        first = written;
      }
    }
  };
  for (const auto& [matrix, entry] : labels) {
    write(matrix, "in", entry.In);
    write(matrix, "out", entry.Out);
  }
  return first;
}

// Sets each channel in turn and carries on after a failure. Unlike the group, FIR and label
// helpers, it returns the last error, not the first.
basekit::Result<void> Applier::ApplyPBTL(const std::vector<int>& states) {
  basekit::Result<void> last;
  for (std::size_t i = 0; i < states.size(); ++i) {
    if (auto set = peers_.hal.SetPBTL(static_cast<int>(i), states[i]); !set) {
      // The log counts channels from 1 while the call counts from 0: a refusal at index 0 is
      // reported as channel 1.
      log_.Warning("Cannot set channel %d state to %d : %+v", i + 1, states[i], set.error());
      last = set;
    }
  }
  return last;
}

}  // namespace presetvault
