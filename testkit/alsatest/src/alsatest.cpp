#include "alsatest/alsatest.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace alsatest {

std::string ConfigPath() { return ALSATEST_CONFIG; }

std::map<std::string, std::string> Environment() { return {{"ALSA_CONFIG_PATH", ConfigPath()}}; }

void UseInThisProcess() { setenv("ALSA_CONFIG_PATH", ConfigPath().c_str(), 1); }

std::string Device::Name() const {
  std::ostringstream name;
  name << "alsatest:CHANNELS=" << channels << ",PPM=" << ppm << ",FORMATS=\"" << formats << "\"";
  if (!record.empty()) name << ",RECORD=\"" << record << "\"";
  if (xrunAt >= 0) name << ",XRUN=" << xrunAt;
  if (suspendAt >= 0) name << ",SUSPEND=" << suspendAt;
  if (stallAt >= 0) name << ",STALL=" << stallAt;
  return name.str();
}

std::int32_t CaptureSample(unsigned int channel, std::uint64_t frame) {
  return static_cast<std::int32_t>((frame & 0xFFFFF) | (std::uint64_t{channel} << 20));
}

std::vector<std::int32_t> ReadRecord(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int32_t> samples(bytes.size() / 4);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 * i + b])) << (8 * b);
    samples[i] = static_cast<std::int32_t>(v);
  }
  return samples;
}

std::optional<std::int32_t> LastRecordedSample(const std::string& path, unsigned int channels, unsigned int channel) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff frame = 4 * static_cast<std::streamoff>(channels);
  const std::streamoff size = in.tellg();
  if (!in || frame == 0 || size < frame) return std::nullopt;
  in.seekg(size / frame * frame - frame + 4 * static_cast<std::streamoff>(channel));
  unsigned char bytes[4];
  if (!in.read(reinterpret_cast<char*>(bytes), 4)) return std::nullopt;
  std::uint32_t v = 0;
  for (int b = 0; b < 4; ++b) v |= static_cast<std::uint32_t>(bytes[b]) << (8 * b);
  return static_cast<std::int32_t>(v);
}

}  // namespace alsatest
