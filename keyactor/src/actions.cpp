// The actions of the remote's keys: power, pairing, the player, mute and the volume loops.

#include <chrono>
#include <latch>

#include "basekit/logger.h"
#include "basekit/text.h"
#include "src/executor.h"

namespace keyactor {
namespace {

using namespace std::chrono_literals;

constexpr auto kCallTime = 5s;  // every action's deadline, from its start
// Serves both as the gain of a muted block and as the floor of the volume steps, so a block
// stepped down to -80 counts as muted in ToggleDspMute.
constexpr float kMuteLevel = -80.0f;
constexpr float kMaxGain = 12.0f;
// Stands in for a volume that cannot be read, and is the level restored when the player is at 0
// and no earlier volume is remembered.
constexpr int kDefaultVolume = 50;

// The boolean texts of the hardware daemon's power state.
basekit::Result<bool> ParseBool(const std::string& text) {
  // The match is exact: "True" is accepted, but "tRUE" or a text with a trailing space is an
  // error.
  for (const char* on : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == on) return true;
  }
  for (const char* off : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == off) return false;
  }
  return basekit::Fail(basekit::Format("strconv.ParseBool: parsing %q: invalid syntax", text));
}

}  // namespace

void Executor::ToggleAmplifierPower() {
  // One deadline covers both calls, so a slow read leaves less time for the write.
  const Deadline deadline = In(kCallTime);
  log_.Debug("reading current amplifier module power status");
  auto reply = peers_.GetPower(deadline);
  if (!reply) {
    log_.Error("cannot read amplifier module status : %+v", reply.error());
    log_.Error("amplifier power will not turned on/off");
    return;
  }
  log_.Debug("current amplifier status : %+v", *reply);
  auto on = ParseBool(*reply);
  if (!on) {
    log_.Error("cannot read amplifier module status : %+v", on.error());
    log_.Error("amplifier power will not turned on/off");
    return;
  }
  const bool wanted = !*on;
  log_.Info("setting amplifier power to %t ", wanted);
  if (auto set = peers_.Power(wanted ? "1" : "0", deadline); !set) {
    log_.Error("error setting amplifier power to %t : %+v", wanted, set.error());
  }
}

void Executor::PairBluetooth() {
  const Deadline deadline = In(kCallTime);
  log_.Info("setting bt in pairing mode");
  // A failed status read leaves this false, so powering on is tried anyway instead of giving up.
  bool powered = false;
  if (auto status = peers_.AdapterPowered(deadline); !status) {
    log_.Error("cannot read bluetooth status : %+v", status.error());
  } else {
    powered = *status;
  }
  if (!powered) {
    if (auto on = peers_.BluetoothPowerOn(deadline); !on) {
      log_.Error("cannot power on bluetooth : %+v", on.error());
      return;
    }
  }
  if (auto discoverable = peers_.DiscoverableOn(deadline); !discoverable) {
    log_.Error("cannot set discoverable true : %+v", discoverable.error());
    return;
  }
  if (auto pairable = peers_.PairableOn(deadline); !pairable) {
    log_.Error("cannot set pairable to true : %+v", pairable.error());
  }
}

void Executor::TogglePlayPause() {
  const Deadline deadline = In(kCallTime);
  log_.Debug("reading current player mode ...");
  auto mode = peers_.GetMode(deadline);
  if (!mode) {
    log_.Error("cannot get player mode, skipping play/pause : %+v", mode.error());
    return;
  }
  log_.Debug("player mode : %s", *mode);
  log_.Debug("reading current player status ...");
  auto status = peers_.Status(deadline);
  if (!status) {
    log_.Error("cannot get current player status : %+v", status.error());
    log_.Error("skipping toggle play/pause");
    return;
  }
  log_.Debug("player status : %s", status->state);
  // An empty playlist ends the action except in the bluetooth and dante modes, which go on without
  // playlist entries.
  if (status->playlist_length == 0 && !basekit::EqualFold(*mode, "bluetooth") && !basekit::EqualFold(*mode, "dante")) {
    log_.Info("no songs available in playlist, skipping play/pause");
    return;
  }
  // From "stop", song 0 is started first. The state read above is not refreshed, so control then
  // passes the "play" test and goes on to the resume at the end.
  if (basekit::EqualFold(status->state, "stop")) {
    if (auto played = peers_.Play(0, deadline); !played) {
      log_.Debug("error setting song 0 in play : %+v", played.error());
      return;
    }
  }
  if (basekit::EqualFold(status->state, "play")) {
    log_.Info("setting player status : pause");
    if (auto paused = peers_.PauseResume(true, deadline); !paused) log_.Error("error setting pause : %+v", paused.error());
    return;
  }
  log_.Info("setting player status : play");
  log_.Debug("reading current song");
  auto current = peers_.CurrentPath(deadline);
  if (!current) {
    log_.Error("cannot get current song, skipping : %+v", current.error());
    return;
  }
  log_.Debug("current song path : %s", *current);
  if (current->empty()) {
    if (auto played = peers_.Play(0, deadline); !played) {
      log_.Debug("error setting song 0 in play : %+v", played.error());
      return;
    }
  }
  if (auto resumed = peers_.PauseResume(false, deadline); !resumed) log_.Error("error setting play : %+v", resumed.error());
}

void Executor::NextSong() {
  log_.Info("calling next song");
  if (auto done = peers_.Next(In(kCallTime)); !done) log_.Error("error playing next song : %+v", done.error());
}

void Executor::PrevSong() {
  log_.Info("calling previous song");
  if (auto done = peers_.Previous(In(kCallTime)); !done) log_.Error("error playing previous song : %+v", done.error());
}

void Executor::ToggleMute() {
  if (GetVolumeType() != 0) {
    ToggleDspMute();
  } else {
    TogglePlayerMute();
  }
}

void Executor::TogglePlayerMute() {
  // The type is read again here, so a direct call, or a type changed since ToggleMute looked,
  // still reaches the DSP blocks.
  if (GetVolumeType() != 0) {
    ToggleDspMute();
    return;
  }
  const Deadline deadline = In(kCallTime);
  log_.Info("setting player mute");
  log_.Debug("reading current volume ");
  // If the read fails, the player counts as playing at 50: the press mutes it and 50 is what the
  // next press restores.
  int current = kDefaultVolume;
  if (auto volume = peers_.GetVolume(deadline); !volume) {
    log_.Error("cannot get volume status : %+v", volume.error());
    log_.Error("setting old volume status to a default (%d)", kDefaultVolume);
  } else {
    current = *volume;
  }
  log_.Debug("current volume : %d", current);
  log_.Debug("old volume : %d", old_volume_);
  int wanted = 0;
  // At volume 35 the first press sets 0 and remembers 35; the next finds 0, sets 35 and forgets
  // it. With both at 0 there is nothing to restore, so 50 is set.
  if (current == 0 && old_volume_ == 0) {
    wanted = kDefaultVolume;
  } else if (current != 0) {
    wanted = 0;
    old_volume_ = current;
  } else {
    wanted = old_volume_;
    old_volume_ = 0;
  }
  log_.Debug("setting volume to %d", wanted);
  if (auto set = peers_.SetVolume(wanted, deadline); !set) {
    log_.Error("cannot set volume to %d : %+v", wanted, set.error());
  } else {
    log_.Debug("old volume value set to %d", old_volume_);
  }
}

void Executor::ToggleDspMute() {
  log_.Info("called toggle-mute on dsp blocks");
  for (const VolumeBlock& block : GetDspVolumeGroup()) {
    // Each block is decided by its own gain: one at -20 goes to -80, while one already at -80 goes
    // back to its BEFOREMUTE value.
    const float gain = block.Get("GAIN") > kMuteLevel ? kMuteLevel : block.Get("BEFOREMUTE");
    log_.Debug("setting volume %s.%s.%s to %f ", block.section, block.channel, block.block, gain);
    // The deadline is made anew for each block, so a slow block does not use up the time of those
    // after it, and a failed one does not stop the rest.
    if (auto set = peers_.SetGain(block.section, block.channel, block.block, gain, In(kCallTime)); !set) {
      log_.Error("error setting dsp volume for block %+v : %+v", block, set.error());
    }
  }
}

void Executor::VolUpPressed() { StartLoop(true); }
void Executor::VolDownPressed() { StartLoop(false); }
// A release only raises the flag. The loop sees it after its current step and sleep, so it may end
// a little later than the key.
void Executor::VolUpReleased() { SetCloseVolRoutine(true); }
void Executor::VolDownReleased() { SetCloseVolRoutine(true); }

void Executor::CloseLoopsOnErrors() {
  log_.Debug("closing volume loops");
  SetCloseVolRoutine(true);
}

void Executor::StartLoop(bool up) {
  // Cleared before the thread exists: done inside the thread, it could wipe out a release that had
  // already arrived, and the loop would run on.
  SetCloseVolRoutine(false);
  // The target is chosen once per press; a volume type changed while the key is held takes effect
  // at the next press.
  const bool player = GetVolumeType() == 0;
  std::latch started(1);
  // Shared by the list entry and the thread, so the flag stays valid whichever of them goes first.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard guard(loops_mutex_);
  // Loops that have ended are joined here, so that a day of key presses leaves no threads behind.
  std::erase_if(loops_, [](Loop& loop) { return loop.done->load(); });
  loops_.push_back({done, std::jthread([this, up, player, done, &started](std::stop_token stop) {
                      started.count_down();
                      if (player) {
                        UpdatePlayerVolumeWithLoop(up ? 1 : -1, stop);
                      } else {
                        UpdateDspVolumeWithLoop(up, stop);
                      }
                      log_.Debug("volume loop ended");
                      // Set as the last act of the thread, since from here on another key press
                      // may join it.
                      done->store(true);
                    })});
  // The thread holds a reference to this local latch, so StartLoop must not return before it has
  // been counted down.
  started.wait();
}

void Executor::JoinLoops() {
  std::vector<Loop> loops;
  {
    std::lock_guard guard(loops_mutex_);
    // The list is taken out under the mutex and joined without it, so a long wait for a loop does
    // not block StartLoop.
    loops.swap(loops_);
  }
  // A plain join does not request a stop, so each loop ends by its own conditions; the close flag
  // has to be raised beforehand for a loop whose key is still held.
  for (Loop& loop : loops) loop.thread.join();
}

void Executor::UpdatePlayerVolumeWithLoop(int step, std::stop_token stop) {
  log_.Debug("reading current volume");
  auto read = peers_.GetVolume(In(kCallTime));
  if (!read) {
    log_.Error("error reading current volume value, cannot put volume up : %+v", read.error());
    return;
  }
  // The volume is read once and then counted locally, which saves a read per step; a change made
  // elsewhere while the key is held is overwritten by the next step.
  int volume = *read;
  log_.Debug("current volume : %d", volume);
  // The first step is made whatever the flag says: a release that the dispatcher takes before the
  // loop has read the volume still leaves the one step of a short press.
  do {
    // At a limit the step is dropped, not the call: at 100 with step 1 the volume stays 100 and is
    // sent again each turn until the release.
    if (volume + step >= 0 && volume + step <= 100) volume += step;
    log_.Info("setting volume to %d", volume);
    if (auto set = peers_.SetVolume(volume, In(kCallTime)); !set) {
      log_.Error("error setting volume down : %+v", set.error());
      return;
    }
    if (!clock_.SleepFor(std::chrono::milliseconds(setup_.debounce_ms), stop)) return;
  } while (!GetCloseVolRoutine());
}

void Executor::UpdateDspVolumeWithLoop(bool up, std::stop_token stop) {
  // As for the player, the first step does not look at the stop flag; a step of another loop in
  // progress still ends this one, so that at most one loop steps.
  for (bool first = true; (first || !GetCloseVolRoutine()) && !GetStillUpdating(); first = false) {
    log_.Debug("updating in loop");
    UpdateDspVolumeGroup(up);
    if (!clock_.SleepFor(std::chrono::milliseconds(setup_.debounce_ms), stop)) return;
  }
}

void Executor::UpdateDspVolumeGroup(bool up) {
  // Raised for the whole step, including the limit check, and lowered on both paths below;
  // UpdateDspVolumeWithLoop reads it to tell whether another loop is in the middle of a step.
  SetStillUpdating(true);
  if (CheckForReachedLimit(up)) {
    log_.Debug("reached limit , ignoring command");
  } else {
    std::vector<VolumeBlock> group;
    bool aligned = false;
    float step = 0;
    {
      // The group and its settings are copied under the lock, and the calls are made after it is
      // released, so a slow peer does not hold up other users of the volumes.
      std::lock_guard guard(lock_);
      aligned = align_dsp_volume_;
      step = volume_offset_db_;
      for (const VolumeBlock& entry : dsp_volumes_) {
        if (entry.grouped) group.push_back(entry);
      }
    }
    for (const VolumeBlock& block : group) {
      // Aligned blocks all start from the first block's gain. With gains -20 and -10 and a step of
      // 1 up, both become -19; unaligned they become -19 and -9.
      const float base = aligned ? group.front().Get("GAIN") : block.Get("GAIN");
      // The result is cut at the limit: 11.5 plus 1 gives 12, and -79.5 minus 1 gives -80.
      const float gain = up ? std::min(base + step, kMaxGain) : std::max(base - step, kMuteLevel);
      log_.Debug("setting volume %+v to %f ", block, gain);
      if (auto set = peers_.SetGain(block.section, block.channel, block.block, gain, In(kCallTime)); !set) {
        log_.Error("error setting dsp volume for block %+v : %+v", block, set.error());
      }
    }
  }
  SetStillUpdating(false);
}

bool Executor::CheckForReachedLimit(bool up) {
  bool max_reached = false;
  bool min_reached = false;
  {
    std::lock_guard guard(lock_);
    // Aligned blocks share one target, which the cut in UpdateDspVolumeGroup keeps in range, so no
    // block has to hold back the others.
    if (align_dsp_volume_) return false;
    for (const VolumeBlock& entry : dsp_volumes_) {
      if (!entry.grouped) continue;
      // One grouped block at a limit stops the whole group in that direction, so that the others
      // do not close up on it. With gains 12 and -3, volume up is ignored and volume down still
      // works.
      if (entry.Get("GAIN") >= kMaxGain) max_reached = true;
      if (entry.Get("GAIN") <= kMuteLevel) min_reached = true;
    }
  }
  if (up && max_reached) {
    log_.Debug("reached max limit for volUp command");
    return true;
  }
  if (!up && min_reached) {
    log_.Debug("reached min limit for volDown command");
    return true;
  }
  return false;
}

bool Executor::GetCloseVolRoutine() {
  // This mutex guards the two loop flags, which the loop threads and the callers of the key
  // actions share. It is separate from lock_, which guards the volumes.
  std::lock_guard guard(pl_locker_);
  return close_vol_routine_;
}

void Executor::SetCloseVolRoutine(bool value) {
  // There is one flag for all loops, so releasing either volume key, or losing the receiver, ends
  // both directions.
  std::lock_guard guard(pl_locker_);
  close_vol_routine_ = value;
}

bool Executor::GetStillUpdating() {
  std::lock_guard guard(pl_locker_);
  return still_updating_;
}

void Executor::SetStillUpdating(bool value) {
  std::lock_guard guard(pl_locker_);
  still_updating_ = value;
}

}  // namespace keyactor
