#pragma once

// The clocked ALSA test device for the tree's audio tests: an ALSA PCM plugin selected through a
// test configuration. A test calls UseInThisProcess() before its first ALSA call, or gives a
// program Environment(); then a device name from Device::Name() opens the test device.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace alsatest {

// The ALSA configuration that adds the test device to the system's.
std::string ConfigPath();
// ALSA_CONFIG_PATH for a program started by a test.
std::map<std::string, std::string> Environment();
// Sets ALSA_CONFIG_PATH in this process.
void UseInThisProcess();

struct Device {
  int channels = 8;                // the most a stream can have
  double ppm = 0;                  // the device clock's offset from its rate
  std::string formats = "S32_LE";  // blank-separated
  std::string record;              // playback recorded here; each configuration in record + ".config"
  long long xrunAt = -1;           // an xrun once the device reaches this frame
  long long suspendAt = -1;        // a suspend likewise
  long long stallAt = -1;          // the clock stops at this frame: reads find nothing after it

  Device& Channels(int n) { return channels = n, *this; }
  Device& Ppm(double e) { return ppm = e, *this; }
  Device& Formats(std::string f) { return formats = std::move(f), *this; }
  Device& Record(std::string path) { return record = std::move(path), *this; }
  Device& XrunAt(long long frame) { return xrunAt = frame, *this; }
  Device& SuspendAt(long long frame) { return suspendAt = frame, *this; }
  Device& StallAt(long long frame) { return stallAt = frame, *this; }
  // The ALSA name that opens the device with these parameters.
  std::string Name() const;
};

// The capture signal: channel c of frame n is n's low 20 bits with c above them.
std::int32_t CaptureSample(unsigned int channel, std::uint64_t frame);

// The 32-bit samples of a playback record, interleaved as played.
std::vector<std::int32_t> ReadRecord(const std::string& path);
// Channel `channel`'s sample of the last whole frame of `channels` recorded so far, read while the
// device still appends; nothing while no whole frame is there.
std::optional<std::int32_t> LastRecordedSample(const std::string& path, unsigned int channels, unsigned int channel);

}  // namespace alsatest
