#include "src/ndi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace ndirelay::ndi {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TEST(NdiRelayNdiConversions, PlanarFloatToInterleaved32BitAtZeroDecibels) {
  // Two channels of three samples, planar with a stride of four samples (one unused).
  const AudioFrame planar{48000, 2, 3, 16, {0.0f, 0.5f, -1.0f, 9.0f, 1.0f, -0.25f, 2.0f, 9.0f}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<std::int32_t> interleaved(6, 7);
  InterleavedAudio32s out{48000, 2, 3, 0, interleaved.data()};
  audio_to_interleaved_32s(planar, out);
  // Full scale is 1.0; beyond it the value is clamped, never wrapped.
  EXPECT_EQ(interleaved, (std::vector<std::int32_t>{0, kMax, 1073741824, -536870912, kMin, kMax}));

  // Samples that are no number, or infinite, come out as silence and full scale.
  const AudioFrame odd{48000, 1, 3, 12, {nan, std::numeric_limits<float>::infinity(), -nan}};
  std::vector<std::int32_t> mono(3, 7);
  InterleavedAudio32s mono_out{48000, 1, 3, 0, mono.data()};
  audio_to_interleaved_32s(odd, mono_out);
  EXPECT_EQ(mono, (std::vector<std::int32_t>{0, kMax, 0}));
}

TEST(NdiRelayNdiConversions, Interleaved32BitToPlanarFloatAndBack) {
  std::vector<std::int32_t> interleaved{0, kMin, 1073741824, -536870912, 1, -1};
  const InterleavedAudio32s in{44100, 2, 3, 0, interleaved.data()};
  AudioFrame planar;
  audio_from_interleaved_32s(in, planar);
  EXPECT_EQ(planar.sample_rate, 44100);
  EXPECT_EQ(planar.no_channels, 2);
  EXPECT_EQ(planar.no_samples, 3);
  EXPECT_EQ(planar.channel_stride_in_bytes, 12);
  EXPECT_EQ(planar.data, (std::vector<float>{0.0f, 0.5f, 1.0f / 2147483648.0f, -1.0f, -0.25f, -1.0f / 2147483648.0f}));

  std::vector<std::int32_t> back(6, 7);
  InterleavedAudio32s out{44100, 2, 3, 0, back.data()};
  audio_to_interleaved_32s(planar, out);
  EXPECT_EQ(back, interleaved);
}

}  // namespace
}  // namespace ndirelay::ndi
