#pragma once
// The executor: keyactor's one central record. It holds the remote's settings and the DSP volume
// blocks with their gains as the DSP reports them, keeps keyactor.json and the parameters file,
// follows the hub's "dsp" notifications, and runs the actions of the remote's keys on the peers.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basekit/clock.h"
#include "basekit/error.h"
#include "src/peers.h"
#include "src/records.h"

namespace basekit {
class Logger;
}

namespace keyactor {

class Executor {
 public:
  struct Setup {
    int debounce_ms = 100;      // the period of the volume loops
    float initial_step = 1.0f;  // replaced by the settings
    std::string scheme_path;
    std::string config_path;
    std::string param_path;
  };

  // Reads the scheme (a file that cannot be read is an error), starts the notification listener,
  // reads the settings (defaults when missing or broken) and writes both files. The volume loops
  // sleep on `clock`; `peers` and `log` must outlive the executor.
  static basekit::Result<std::unique_ptr<Executor>> Create(const Setup& setup, Peers& peers, basekit::Logger& log,
                                                          basekit::Clock& clock);
  ~Executor();  // stops the listener and the volume loops
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Settings and the volume group.
  std::vector<VolumeBlock> AllVolumeBlocks() const;
  std::vector<VolumeBlock> GetDspVolumeGroup() const;
  basekit::Result<void> AddToVolumeGroup(const std::string& section, const std::string& channel, const std::string& block);
  void ResetDspVolumeGroup();
  basekit::Result<void> SetVolumeType(int type);
  int GetVolumeType() const;
  void SetAlignedMode(bool aligned);
  bool GetAlignedMode() const;
  basekit::Result<void> SetVolumeOffsetDB(float step);
  float GetVolumeOffsetDB() const;

  // One notification of the hub: "dsp" ones of volume blocks update the block's gain.
  void OnNotice(const Notice& notice);
  basekit::Result<void> ParseDspNotificationAndUpdateBlocks(const Notice& notice);

  // The actions of the remote's keys.
  void ToggleAmplifierPower();
  void PairBluetooth();
  void TogglePlayPause();
  void NextSong();
  void PrevSong();
  void ToggleMute();
  void TogglePlayerMute();
  void ToggleDspMute();
  void VolUpPressed();
  void VolDownPressed();
  void VolUpReleased();
  void VolDownReleased();
  // Stops every running volume loop: a chunk that matches nothing, or the receiver gone.
  void CloseLoopsOnErrors();
  // Waits until every volume loop started so far has ended by itself.
  void JoinLoops();

 private:
  Executor(const Setup& setup, Peers& peers, basekit::Logger& log, basekit::Clock& clock);

  void LoadConfiguration();
  basekit::Result<void> ParseServiceConfig(const std::string& path);
  void UpdateConfiguration();
  void UpdateParams();
  std::vector<ConfigBlock> GroupedForFilesLocked() const;

  void StartLoop(bool up);
  void UpdatePlayerVolumeWithLoop(int step, std::stop_token stop);
  void UpdateDspVolumeWithLoop(bool up, std::stop_token stop);
  void UpdateDspVolumeGroup(bool up);
  bool CheckForReachedLimit(bool up);
  bool GetCloseVolRoutine();
  void SetCloseVolRoutine(bool value);
  bool GetStillUpdating();
  void SetStillUpdating(bool value);

  Peers& peers_;
  basekit::Logger& log_;
  basekit::Clock& clock_;
  const Setup setup_;

  // Guards the settings, the IsGrouped flags and the parameter maps of dsp_volumes_. Never held
  // across a call of a peer.
  mutable std::mutex lock_;
  std::mutex write_lock_;  // serialises the writes of the two files; taken after lock_
  float volume_offset_db_;
  int volume_type_ = 0;
  bool align_dsp_volume_ = false;
  std::vector<VolumeBlock> dsp_volumes_;  // fixed after construction

  int old_volume_ = 50;  // the player volume an unmute restores; used by the dispatcher's task only

  std::mutex pl_locker_;  // guards close_vol_routine_ and still_updating_
  bool close_vol_routine_ = false;
  bool still_updating_ = false;

  struct Loop {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::mutex loops_mutex_;
  std::vector<Loop> loops_;

  basekit::RealClock listener_clock_;  // the listener's retry delay is real time, whatever the loops use
  std::unique_ptr<Peers::Follower> listener_;
};

}  // namespace keyactor
