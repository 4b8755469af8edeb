#include "src/ndi.h"

#include <algorithm>
#include <cmath>

namespace ndirelay::ndi {
namespace {

// Full scale of the signed 32-bit range stands for 1.0.
constexpr double kFullScale = 2147483648.0;

}  // namespace

void audio_to_interleaved_32s(const AudioFrame& from, InterleavedAudio32s& to) {
  const int stride = from.channel_stride_in_bytes / static_cast<int>(sizeof(float));
  for (int c = 0; c < from.no_channels; ++c) {
    for (int s = 0; s < from.no_samples; ++s) {
      const std::size_t at = static_cast<std::size_t>(c) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(s);
      double value = at < from.data.size() ? std::round(from.data[at] * kFullScale) : 0.0;
      // A sample that is no number is silence: converting it would be undefined.
      if (std::isnan(value)) value = 0.0;
      to.data[static_cast<std::size_t>(s) * static_cast<std::size_t>(from.no_channels) + static_cast<std::size_t>(c)] =
          static_cast<std::int32_t>(std::clamp(value, -kFullScale, kFullScale - 1));
    }
  }
}

void audio_from_interleaved_32s(const InterleavedAudio32s& from, AudioFrame& to) {
  to.sample_rate = from.sample_rate;
  to.no_channels = from.no_channels;
  to.no_samples = from.no_samples;
  to.channel_stride_in_bytes = from.no_samples * static_cast<int>(sizeof(float));
  to.data.assign(static_cast<std::size_t>(from.no_channels) * static_cast<std::size_t>(from.no_samples), 0.0f);
  for (int c = 0; c < from.no_channels; ++c)
    for (int s = 0; s < from.no_samples; ++s)
      to.data[static_cast<std::size_t>(c) * static_cast<std::size_t>(from.no_samples) + static_cast<std::size_t>(s)] =
          static_cast<float>(from.data[static_cast<std::size_t>(s) * static_cast<std::size_t>(from.no_channels) +
                                       static_cast<std::size_t>(c)] /
                             kFullScale);
}

}  // namespace ndirelay::ndi
