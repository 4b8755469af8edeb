#pragma once
// The audio path of loopndi. A sender takes the connections of receivers on its announcement's
// loopback port and hands every frame to each of them through a bounded queue, never waiting for
// the network. On the wire each frame is a header (rate, channels, samples, timecode; little-endian)
// and its samples as 32-bit floats, channel after channel. A receiver connects to the source of
// its name, reads the frames, and a SyncBuffer turns them into periods of exactly the asked size.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loopndi {

// Frames beyond these sizes are refused: a receiver closes the connection that sends one.
inline constexpr std::uint32_t kMostChannels = 64;
inline constexpr std::uint32_t kMostSamples = 16384;
inline constexpr std::uint32_t kMostRate = 768000;
// Frames waiting for one receiver; when full, the oldest is dropped.
inline constexpr std::size_t kQueueFrames = 32;

struct FrameHeader {
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  std::uint32_t samples = 0;
  std::int64_t timecode = 0;
};
inline constexpr std::size_t kHeaderBytes = 20;

void EncodeHeader(const FrameHeader& header, unsigned char* out);
FrameHeader DecodeHeader(const unsigned char* in);
// Whether a frame of that header may be read.
bool Acceptable(const FrameHeader& header);

// Periods of exactly the asked shape out of the frames that arrive. It starts giving audio once two
// periods are waiting; what is missing is silence; beyond four periods waiting, the oldest audio is
// dropped back to two. Extra channels are left out, missing ones are silent; another rate than asked
// gives silence and counts a mismatch (nothing is resampled).
class SyncBuffer {
 public:
  // Appends one planar frame; a frame of another rate or channel count starts the buffer afresh.
  void Push(const FrameHeader& header, const float* planar);
  // Fills `planar` (channels * samples, channel after channel) with the next period.
  void Capture(float* planar, int sample_rate, int channels, int samples);

  std::uint64_t Mismatches() const { return mismatches_.load(); }
  std::uint64_t DroppedFrames() const { return dropped_.load(); }

 private:
  std::mutex mutex_;
  std::uint32_t rate_ = 0;
  std::uint32_t channels_ = 0;
  std::vector<float> fifo_;  // interleaved frames from `start_`
  std::size_t start_ = 0;
  bool primed_ = false;
  std::atomic<std::uint64_t> mismatches_{0};
  std::atomic<std::uint64_t> dropped_{0};
};

// The sending side of one announcement.
class AudioSender {
 public:
  explicit AudioSender(int listening_socket);
  ~AudioSender();  // closes every connection; the listening socket stays open
  AudioSender(const AudioSender&) = delete;
  AudioSender& operator=(const AudioSender&) = delete;

  // Hands one planar frame (channel c from planar + c * stride_floats) to every receiver.
  void Send(const FrameHeader& header, const float* planar, std::size_t stride_floats);
  // Frames dropped because a receiver's queue was full.
  std::uint64_t Dropped() const { return dropped_.load(); }
  std::size_t Connections();

 private:
  struct Connection;
  void Accept();

  const int listening_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> dropped_{0};
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::thread acceptor_;
};

// The receiving side: finds `source_name` in the registry folder, connects, and feeds `buffer`;
// connects again when the source goes and comes back.
class AudioReceiver {
 public:
  AudioReceiver(std::string folder, std::string source_name, SyncBuffer& buffer);
  ~AudioReceiver();
  AudioReceiver(const AudioReceiver&) = delete;
  AudioReceiver& operator=(const AudioReceiver&) = delete;

  // Connections closed because they sent a frame out of bounds.
  std::uint64_t Refused() const { return refused_.load(); }
  std::uint64_t Frames() const { return frames_.load(); }

 private:
  void Run();
  // Reads frames from one connection until it ends or the receiver stops.
  void Read(int fd);

  const std::string folder_;
  const std::string source_name_;
  SyncBuffer& buffer_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> refused_{0};
  std::atomic<std::uint64_t> frames_{0};
  std::thread thread_;
};

}  // namespace loopndi
