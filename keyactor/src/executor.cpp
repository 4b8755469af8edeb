/*
 * Loads the DSP scheme and the settings, keeps the volume blocks and settings in memory, and
 * mirrors them to two files. Create fills dsp_volumes_ first, then starts the listener, reads the
 * settings and writes both files. After that the setters and the hub's notices share one pattern:
 * change the state under lock_, leave the scope, then call UpdateConfiguration or UpdateParams,
 * which lock it again themselves. A block carries two gains: GAIN is the last one reported,
 * BEFOREMUTE the one that a muted report leaves alone.
 */
#include "src/executor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <tuple>

#include <nlohmann/json.hpp>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/logger.h"
#include "basekit/text.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace keyactor {
namespace {

// A gain at or below this counts as muted, since its users test for strictly greater: -79.9 is
// unmuted, -80 is not.
constexpr float kMuteLevel = -80.0f;

bool IsVolumeSection(const std::string& upper) { return upper == "INPUT" || upper == "OUTPUT" || upper == "INPATCH"; }

bool IsVolumeBlock(const std::string& upper) {
  return upper.find("VOLUME") != std::string::npos && upper.find('-') == std::string::npos;
}

// Sorted by section, channel and block, so that the group's order (and the reference block of the
// aligned mode) is the same on every start.
std::vector<VolumeBlock> VolumeBlocksOf(Scheme& scheme, basekit::Logger& log) {
  std::vector<VolumeBlock> blocks;
  for (auto& [section, channels] : scheme.structure) {
    const std::string section_name = basekit::ToUpper(section);
    if (!IsVolumeSection(section_name)) continue;
    for (auto& [channel, channel_blocks] : channels) {
      for (auto& [block, structure] : channel_blocks) {
        const std::string block_name = basekit::ToUpper(block);
        if (!IsVolumeBlock(block_name)) continue;
        VolumeBlock entry{false, section_name, basekit::ToUpper(channel), block_name, structure.parameters};
        log.Debug("found available volume block section[%s]channel[%s]block[%s]", entry.section, entry.channel, entry.block);
        blocks.push_back(std::move(entry));
      }
    }
  }
  // Names that differ only in case in the scheme are equal keys here. The stable sort keeps them
  // in the order found, and the lookups below stop at the first match.
  std::ranges::stable_sort(blocks, {}, [](const VolumeBlock& b) { return std::tie(b.section, b.channel, b.block); });
  log.Debug("available volume blocks : %+v", blocks);
  return blocks;
}

bool CheckBlockEquality(const std::string& section, const std::string& channel, const std::string& block,
                        const VolumeBlock& entry) {
  return basekit::EqualFold(section, entry.section) && basekit::EqualFold(channel, entry.channel) &&
         basekit::EqualFold(block, entry.block);
}

// A 32-bit decimal number as the hardware daemon writes it ("-12.500000").
basekit::Result<float> ParseFloat32(const std::string& text) {
  std::string_view digits = text;
  // std::from_chars takes a minus sign but no plus, so "+3.5" is cut to "3.5" first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  float value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be used up: "-12.5dB" stops at the "d" and fails, as do "" and "+". An
  // out-of-range number such as "1e50" is let through to the next check, which gives it its own
  // message.
  if (digits.empty() || end != digits.data() + digits.size() || (error != std::errc() && error != std::errc::result_out_of_range)) {
    return basekit::Fail(basekit::Format("strconv.ParseFloat: parsing %q: invalid syntax", text));
  }
  // from_chars also reads "inf" without an error, so infinity is refused by its value.
  if (error == std::errc::result_out_of_range || std::isinf(value)) {
    return basekit::Fail(basekit::Format("strconv.ParseFloat: parsing %q: value out of range", text));
  }
  return value;
}

bool ValidStep(float step) { return step > 0 && step < 100; }  // false for NaN too

}  // namespace

Executor::Executor(const Setup& setup, Peers& peers, basekit::Logger& log, basekit::Clock& clock)
    : peers_(peers), log_(log), clock_(clock), setup_(setup), volume_offset_db_(setup.initial_step) {}

basekit::Result<std::unique_ptr<Executor>> Executor::Create(const Setup& setup, Peers& peers, basekit::Logger& log,
                                                           basekit::Clock& clock) {
  log.Debug("initializing executor");
  std::unique_ptr<Executor> executor(new Executor(setup, peers, log, clock));
  auto text = basekit::ReadFile(setup.scheme_path);
  if (!text) return std::unexpected(text.error());

  log.Info("decoding dsp structure ...");
  Scheme scheme;
  if (auto decoded = jsontext::Unmarshal(*text, scheme); !decoded) {
    // What did decode is kept: a wrongly typed value costs only its own entry.
    log.Error("error decoding JSON file: %+v", decoded.error());
  } else {
    log.Info("... dsp structure decoded succesfully! ");
  }
  // Set without lock_, so it has to come before the listener starts: from then on OnNotice may
  // walk this vector.
  executor->dsp_volumes_ = VolumeBlocksOf(scheme, log);

  log.Info("initializing notificator client ...");
  // The raw pointer stays good after the return, as moving the unique_ptr does not move the
  // object, and the destructor stops the listener before the members go.
  executor->listener_ = peers.FollowNotifications([raw = executor.get()](const Notice& notice) { raw->OnNotice(notice); },
                                                  log, executor->listener_clock_);
  log.Info("starting notification client routine ...");

  executor->LoadConfiguration();
  // Writing straight after loading creates a missing settings file and replaces values that were
  // corrected on the way in.
  executor->UpdateConfiguration();
  executor->UpdateParams();
  return executor;
}

Executor::~Executor() {
  // Still null when Create returned early on an unreadable scheme.
  if (listener_) listener_->Stop();
  std::vector<Loop> loops;
  {
    std::lock_guard guard(loops_mutex_);
    // The loops are moved out so that the joins happen without loops_mutex_ held.
    loops.swap(loops_);
  }
  // All are asked to stop before the first join, so they wind down together instead of one after
  // another.
  for (Loop& loop : loops) loop.thread.request_stop();
  // The jthreads join as they go.
}

void Executor::LoadConfiguration() {
  auto parsed = ParseServiceConfig(setup_.config_path);
  if (parsed) return;
  const KeyactorConfig defaults = DefaultConfig();
  log_.Warning("cannot read configuration file %+v, using default values %+v", parsed.error(), defaults);
  if (basekit::Exists(setup_.config_path)) {
    // A file that is there but does not parse is kept aside, so that the group and the step it held
    // are not lost when the defaults are written over it.
    const std::string kept = setup_.config_path + ".corrupt";
    if (std::rename(setup_.config_path.c_str(), kept.c_str()) != 0) {
      log_.Error("cannot keep unreadable configuration file as %s : %+v", kept, basekit::ErrnoText(errno));
    } else {
      log_.Warning("unreadable configuration file kept as %s", kept);
    }
  }
  std::lock_guard guard(lock_);
  volume_offset_db_ = defaults.volume_offset;
  volume_type_ = defaults.volume_type;
  align_dsp_volume_ = defaults.aligned_volumes;
  for (VolumeBlock& entry : dsp_volumes_) {
    entry.grouped = false;
    entry.parameters["BEFOREMUTE"] = {entry.Get("GAIN"), 0, 0};
  }
}

// Reads and decodes before taking lock_, so a failure returns with the live settings untouched and
// LoadConfiguration can fall back to the defaults. An invalid type or step is not a failure: it
// alone is replaced and the rest of the file is used.
basekit::Result<void> Executor::ParseServiceConfig(const std::string& path) {
  log_.Debug("reading config file");
  auto text = basekit::ReadFile(path);
  if (!text) {
    log_.Error("error reading file %s : %+v", path, text.error());
    return std::unexpected(text.error());
  }
  log_.Debug("parsing config file, default conf %+v", DefaultConfig());
  KeyactorConfig config;
  if (auto decoded = jsontext::Unmarshal(*text, config); !decoded) {
    log_.Error("error parsing file %s : %+v", path, decoded.error());
    return decoded;
  }
  std::lock_guard guard(lock_);
  align_dsp_volume_ = config.aligned_volumes;
  volume_type_ = config.volume_type;
  if (volume_type_ != 0 && volume_type_ != 1) {
    log_.Warning("invalid volume type %d, %d will be used", config.volume_type, 0);
    volume_type_ = 0;
  }
  volume_offset_db_ = config.volume_offset;
  if (!ValidStep(volume_offset_db_)) {
    log_.Warning("invalid volume offset %f, %fdB will be used", config.volume_offset, 2.0);
    volume_offset_db_ = 2.0f;
  }
  // Walks the scheme's blocks, not the file's, so a listed block that the scheme does not have is
  // ignored and is gone from the file after the next write. Of duplicates in the file, the first
  // counts.
  for (VolumeBlock& entry : dsp_volumes_) {
    entry.parameters["BEFOREMUTE"] = {entry.Get("GAIN"), 0, 0};
    for (const ConfigBlock& listed : config.dsp_volume_blocks) {
      if (!CheckBlockEquality(listed.section, listed.channel, listed.block, entry)) continue;
      entry.grouped = true;
      auto before = listed.parameters.find("BEFOREMUTE");
      entry.parameters["BEFOREMUTE"] = before == listed.parameters.end() ? ParameterValue{} : before->second;
      break;
    }
  }
  log_.Debug("parsed config: %+v", config);
  return {};
}

// The caller holds lock_. The gain is stored under BEFOREMUTE, the key that ParseServiceConfig
// reads back.
std::vector<ConfigBlock> Executor::GroupedForFilesLocked() const {
  std::vector<ConfigBlock> blocks;
  for (const VolumeBlock& entry : dsp_volumes_) {
    if (!entry.grouped) continue;
    // The files always hold the unmuted gain.
    const float gain = entry.Get("GAIN");
    // With BEFOREMUTE at -12.5, a GAIN of -20 is written as -20, and a GAIN of -80 as -12.5.
    const float value = gain > kMuteLevel ? gain : entry.Get("BEFOREMUTE");
    blocks.push_back({entry.section, entry.channel, entry.block, {{"BEFOREMUTE", {value, 0, 0}}}});
  }
  return blocks;
}

// Copies the state under lock_ and releases it before marshalling and writing, so that this write
// does not hold up readers and notices. A failed write is only logged; the change in memory
// stands.
void Executor::UpdateConfiguration() {
  log_.Info("updating service configuration");
  KeyactorConfig config;
  {
    std::lock_guard guard(lock_);
    // Filled by position, so the order must follow the fields of KeyactorConfig.
    config = {volume_offset_db_, volume_type_, align_dsp_volume_, GroupedForFilesLocked()};
  }
  std::lock_guard write_guard(write_lock_);
  auto text = jsontext::Marshal(config);
  if (!text) {
    log_.Error("error marshalling configuration: %+v", text.error());
    return;
  }
  if (auto written = basekit::Write(setup_.config_path, *text); !written) {
    log_.Error("error saving configuration: %+v", written.error());
  }
}

// Holds both locks through the write, lock_ first. std::mutex is not recursive, so calling this
// with lock_ held would deadlock; the callers close their locked scope before it.
void Executor::UpdateParams() {
  std::lock_guard guard(lock_);
  std::lock_guard write_guard(write_lock_);
  auto text = jsontext::Marshal(GroupedForFilesLocked());
  if (!text) {
    log_.Error("error marshalling blocks : %+v", text.error());
    return;
  }
  if (auto written = basekit::Write(setup_.param_path, *text); !written) {
    log_.Error("error saving params : %+v", written.error());
  }
}

std::vector<VolumeBlock> Executor::AllVolumeBlocks() const {
  std::lock_guard guard(lock_);
  return dsp_volumes_;
}

std::vector<VolumeBlock> Executor::GetDspVolumeGroup() const {
  std::lock_guard guard(lock_);
  std::vector<VolumeBlock> group;
  for (const VolumeBlock& entry : dsp_volumes_) {
    if (entry.grouped) group.push_back(entry);
  }
  return group;
}

// The names are compared without regard to case, and adding a block that is already grouped
// succeeds. When nothing matches, neither file is written.
basekit::Result<void> Executor::AddToVolumeGroup(const std::string& section, const std::string& channel,
                                                 const std::string& block) {
  log_.Debug("adding block %+v to volume control group", VolumeBlock{false, section, channel, block, {}});
  bool found = false;
  {
    std::lock_guard guard(lock_);
    for (VolumeBlock& entry : dsp_volumes_) {
      if (!CheckBlockEquality(section, channel, block, entry)) continue;
      entry.grouped = true;
      found = true;
      break;
    }
  }
  if (!found) {
    log_.Warning("cannot add block %s.%s.%s to volume control group: not found", section, channel, block);
    return basekit::Fail(basekit::Format("block %s.%s.%s to volume control group: not found", section, channel, block));
  }
  UpdateConfiguration();
  UpdateParams();
  return {};
}

// Only the flags are cleared: the blocks and their gains stay, so a block can be added again later
// with its current gain.
void Executor::ResetDspVolumeGroup() {
  log_.Info("clearing the dsp volume control group");
  {
    std::lock_guard guard(lock_);
    for (VolumeBlock& entry : dsp_volumes_) entry.grouped = false;
  }
  UpdateConfiguration();
  UpdateParams();
}

basekit::Result<void> Executor::SetVolumeType(int type) {
  if (type != 0 && type != 1) {
    log_.Error("error: wrong value (0: player , 1: dsp)");
    return basekit::Fail("error: wrong value (0: player , 1: dsp)");
  }
  log_.Info("setting volume type to %d", type);
  {
    std::lock_guard guard(lock_);
    volume_type_ = type;
  }
  UpdateConfiguration();
  return {};
}

int Executor::GetVolumeType() const {
  std::lock_guard guard(lock_);
  return volume_type_;
}

void Executor::SetAlignedMode(bool aligned) {
  {
    std::lock_guard guard(lock_);
    align_dsp_volume_ = aligned;
  }
  UpdateConfiguration();
  UpdateParams();
}

bool Executor::GetAlignedMode() const {
  std::lock_guard guard(lock_);
  return align_dsp_volume_;
}

basekit::Result<void> Executor::SetVolumeOffsetDB(float step) {
  if (!ValidStep(step)) return basekit::Fail("invalid offset, must be >= 0 and <= 100");
  {
    std::lock_guard guard(lock_);
    volume_offset_db_ = step;
  }
  UpdateConfiguration();
  UpdateParams();
  return {};
}

float Executor::GetVolumeOffsetDB() const {
  std::lock_guard guard(lock_);
  return volume_offset_db_;
}

// A coarse first filter: "VOLUME" may stand anywhere in the path, and the exact block is matched
// later. Errors end here in the log, since the callback returns nothing.
void Executor::OnNotice(const Notice& notice) {
  if (notice.message_type != "dsp" || notice.path.find("VOLUME") == std::string::npos) return;
  log_.Debug("received dsp notification");
  if (auto applied = ParseDspNotificationAndUpdateBlocks(notice); !applied) {
    log_.Error("error during notification parse: %+v", applied.error());
  }
}

basekit::Result<void> Executor::ParseDspNotificationAndUpdateBlocks(const Notice& notice) {
  // "x.INPUT.L.VOLUME" gives section INPUT, channel L and block VOLUME. The first field is not
  // looked at, and fewer than four fields is an error.
  const std::vector<std::string> fields = basekit::Split(notice.path, ".");
  if (fields.size() < 4) return basekit::Fail(basekit::Format("invalid dsp notification path %s", notice.path));
  const std::string& section = fields[1];
  const std::string& channel = fields[2];
  const std::string& block = fields[3];
  auto value = ParseFloat32(notice.value);
  if (!value) return std::unexpected(value.error());
  {
    std::lock_guard guard(lock_);
    for (VolumeBlock& entry : dsp_volumes_) {
      if (!CheckBlockEquality(section, channel, block, entry)) continue;
      log_.Debug("updating value for %s.%s.%s to %f", section, channel, block, *value);
      entry.parameters["GAIN"] = {*value, 0, 0};
      // After a report of -12.5 both entries hold -12.5; a following -80 changes only GAIN, so the
      // level from before the mute is still there.
      if (*value > kMuteLevel) entry.parameters["BEFOREMUTE"] = {*value, 0, 0};
      break;
    }
  }
  // Runs for each notice that parsed, also when no block matched. The settings file is not touched
  // here and takes up the new gains at its next write.
  UpdateParams();
  return {};
}

}  // namespace keyactor
