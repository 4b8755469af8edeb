#pragma once
// ALSA configurations for the audio tests: the clocked test device under names of our choosing, each
// listed with a hint and recording into a folder, so that a test sees which device a task opened.

#include <cstdlib>
#include <string>
#include <vector>

#include "alsatest/alsatest.h"
#include "progtest/temp_folder.h"

namespace ndirelay::testing {

struct NamedDevice {
  std::string name;
  int channels = 2;
  bool record = true;  // a device without a record costs no file write per frame
};

// Writes "alsa.conf" into `folder`: the system's configuration and the test device, then one listed
// device per entry, recording into folder/<name> (its stream's settings into folder/<name>.config).
// The name "!default" replaces the default device. Its path.
inline std::string WriteAlsaConfig(const progtest::TempFolder& folder, const std::vector<NamedDevice>& devices) {
  std::string text = "<" + alsatest::ConfigPath() + ">\n";
  for (const NamedDevice& device : devices) {
    const std::string file = device.name[0] == '!' ? device.name.substr(1) : device.name;
    alsatest::Device test_device = alsatest::Device().Channels(device.channels);
    if (device.record) test_device.Record(folder.PathOf(file));
    const std::string slave = test_device.Name();
    std::string quoted;
    for (char c : slave) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
    text += "pcm." + device.name + " { type empty slave.pcm \"" + quoted + "\" hint { show on description \"" + file +
            "\" } }\n";
  }
  return folder.Put("alsa.conf", text);
}

// Makes the next audio context of this process read `path`.
inline void UseAlsaConfig(const std::string& path) { ::setenv("ALSA_CONFIG_PATH", path.c_str(), 1); }

}  // namespace ndirelay::testing
