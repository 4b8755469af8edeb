#pragma once
// The streamer's one way to NDI: exactly the operations it uses for finding sources, receiving audio
// with frame synchronisation and sending audio. This seam is the only place that would bind a
// vendor's NDI library; here it is served by loopndi, our own loopback transport (loop_library.h),
// and by a scripted fake in the tests.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace ndirelay::ndi {

// A source as a finder reports it.
struct SourceDescriptor {
  std::string ndi_name;
  std::string url_address;
  bool operator==(const SourceDescriptor&) const = default;
};

// Planar 32-bit float audio: channel c's samples start at c * channel_stride_in_bytes / 4.
struct AudioFrame {
  int sample_rate = 0;
  int no_channels = 0;
  int no_samples = 0;
  int channel_stride_in_bytes = 0;
  std::vector<float> data;
  // The largest value asks the sender to make the timecode up itself.
  std::int64_t timecode = std::numeric_limits<std::int64_t>::max();
  std::int64_t timestamp = 0;
};

// Interleaved signed 32-bit audio, as the audio devices take and give it.
struct InterleavedAudio32s {
  int sample_rate = 0;
  int no_channels = 0;
  int no_samples = 0;
  int reference_level = 0;  // dB; full scale of the 32-bit range is 1.0 at 0 dB
  std::int32_t* data = nullptr;
};

struct ReceiverSettings {
  std::string source_ndi_name;  // no URL address: the name alone selects the source
  int color_format = 1;         // UYVY with BGRA
  int bandwidth = 10;           // audio only
  bool allow_video_fields = true;
  std::string receiver_name;  // none
};

struct SenderSettings {
  std::string ndi_name;
  std::string groups;  // none: the default groups
  bool clock_video = true;
  bool clock_audio = true;
};

class Finder {
 public:
  virtual ~Finder() = default;
  // Returns when the list of sources changes, at the latest after `timeout_ms`.
  virtual bool wait_for_sources(std::uint32_t timeout_ms) = 0;
  // The current sources, in the finder's order.
  virtual std::vector<SourceDescriptor> get_current_sources() = 0;
};

class Receiver {
 public:
  virtual ~Receiver() = default;  // releases the receiver
};

class FrameSync {
 public:
  virtual ~FrameSync() = default;  // releases the frame synchroniser, before its receiver
  // Fills `frame` with exactly `no_samples` samples of `no_channels` channels at `sample_rate`,
  // whether or not the source sends (silence then).
  virtual void capture_audio(AudioFrame& frame, int sample_rate, int no_channels, int no_samples) = 0;
  virtual void free_audio(AudioFrame& frame) = 0;
};

class Sender {
 public:
  virtual ~Sender() = default;  // withdraws the source
  virtual void send_audio(const AudioFrame& frame) = 0;
};

class Library {
 public:
  virtual ~Library() = default;  // releases the library
  virtual std::string version() = 0;
  // True when the library is ready for use.
  virtual bool initialize() = 0;
  // A finder with the default settings, or null.
  virtual std::unique_ptr<Finder> find_create() = 0;
  virtual std::unique_ptr<Receiver> recv_create(const ReceiverSettings& settings) = 0;
  virtual std::unique_ptr<FrameSync> framesync_create(Receiver& receiver) = 0;
  virtual std::unique_ptr<Sender> send_create(const SenderSettings& settings) = 0;
};

// The two conversions of the audio paths, at a reference level of 0 dB: `to` is written with
// no_channels * no_samples interleaved values; `from` becomes planar with a stride of no_samples * 4.
void audio_to_interleaved_32s(const AudioFrame& from, InterleavedAudio32s& to);
void audio_from_interleaved_32s(const InterleavedAudio32s& from, AudioFrame& to);

}  // namespace ndirelay::ndi
