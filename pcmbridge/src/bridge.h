#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "src/alsa_device.h"
#include "src/options.h"
#include "src/tracking_fifo.h"

namespace pcmbridge {

// The program: audio both ways between one ALSA device and the network audio engine, through two
// tracking FIFOs. Four realtime tasks move the audio; the calling thread starts them, then runs
// the monitor that mutes, unmutes and recentres the paths until SIGINT.
class Bridge {
 public:
  static constexpr int kPeriod = 144;  // ALSA period, and the largest block an ALSA task moves

  explicit Bridge(Options options, std::string instance = "DanteEP");

  // The exit status: 0 after SIGINT, 1 when the engine, the device or a FIFO fails.
  int run();

 private:
  struct Path;

  bool queryEngineChannels();
  bool initAlsa();
  bool configureFifos();
  void alsaInputTask();
  void alsaOutputTask();
  void engineTask(bool output);
  void monitor();
  void watch(Path& path);
  void pauseAlsaTask() const;
  void stop(bool failed);

  Options options_;
  std::string instance_;
  AlsaDevice device_;
  TrackingFifo outputFifo_;
  TrackingFifo inputFifo_;
  std::uint32_t engineReceive_ = 0;
  std::uint32_t engineTransmit_ = 0;
  std::atomic<bool> outputMute_{true};
  std::atomic<bool> inputMute_{true};
  std::atomic<bool> failed_{false};
};

}  // namespace pcmbridge
