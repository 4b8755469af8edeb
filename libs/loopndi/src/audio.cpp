#include "loopndi/audio.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "loopndi/registry.h"

namespace loopndi {
namespace {

using namespace std::chrono_literals;

// How often the tasks of this file look whether they are to stop.
constexpr int kLookMs = 50;

void Put32(std::uint32_t value, unsigned char* out) {
  for (int b = 0; b < 4; ++b) out[b] = static_cast<unsigned char>(value >> (8 * b));
}
std::uint32_t Get32(const unsigned char* in) {
  std::uint32_t value = 0;
  for (int b = 0; b < 4; ++b) value |= static_cast<std::uint32_t>(in[b]) << (8 * b);
  return value;
}

// Waits until `fd` has `events`, at most kLookMs; false on a time-out.
bool Ready(int fd, short events) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, kLookMs) > 0;
}

// "127.0.0.1:<port>" as a connected socket, or -1.
int Connect(const std::string& url) {
  const std::size_t colon = url.rfind(':');
  if (colon == std::string::npos) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(url.c_str() + colon + 1)));
  if (::inet_pton(AF_INET, url.substr(0, colon).c_str(), &address.sin_addr) != 1) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void SleepUnlessStopping(const std::atomic<bool>& stopping, std::chrono::milliseconds total) {
  for (auto slept = 0ms; slept < total && !stopping.load(); slept += 10ms) std::this_thread::sleep_for(10ms);
}

}  // namespace

void EncodeHeader(const FrameHeader& header, unsigned char* out) {
  Put32(header.sample_rate, out);
  Put32(header.channels, out + 4);
  Put32(header.samples, out + 8);
  const auto timecode = static_cast<std::uint64_t>(header.timecode);
  Put32(static_cast<std::uint32_t>(timecode), out + 12);
  Put32(static_cast<std::uint32_t>(timecode >> 32), out + 16);
}

FrameHeader DecodeHeader(const unsigned char* in) {
  return {Get32(in), Get32(in + 4), Get32(in + 8),
          static_cast<std::int64_t>(std::uint64_t{Get32(in + 12)} | std::uint64_t{Get32(in + 16)} << 32)};
}

bool Acceptable(const FrameHeader& header) {
  return header.sample_rate > 0 && header.sample_rate <= kMostRate && header.channels > 0 &&
         header.channels <= kMostChannels && header.samples > 0 && header.samples <= kMostSamples;
}

// ---- SyncBuffer

void SyncBuffer::Push(const FrameHeader& header, const float* planar) {
  std::lock_guard lock(mutex_);
  if (header.sample_rate != rate_ || header.channels != channels_) {
    rate_ = header.sample_rate;
    channels_ = header.channels;
    fifo_.clear();
    start_ = 0;
    primed_ = false;
  }
  for (std::uint32_t s = 0; s < header.samples; ++s)
    for (std::uint32_t c = 0; c < header.channels; ++c) fifo_.push_back(planar[std::size_t{c} * header.samples + s]);
  // Nobody takes the audio: keep at most one second of it.
  const std::size_t most = std::size_t{rate_} * channels_;
  if (fifo_.size() - start_ > most) {
    dropped_ += (fifo_.size() - start_ - most) / channels_;
    start_ = fifo_.size() - most;
  }
  if (start_ > fifo_.size() / 2) {
    fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
}

void SyncBuffer::Capture(float* planar, int sample_rate, int channels, int samples) {
  if (channels <= 0 || samples <= 0) return;
  const auto n = static_cast<std::size_t>(samples);
  std::fill(planar, planar + static_cast<std::size_t>(channels) * n, 0.0f);
  std::lock_guard lock(mutex_);
  if (rate_ == 0) return;  // nothing received yet
  if (rate_ != static_cast<std::uint32_t>(sample_rate)) {
    ++mismatches_;
    return;
  }
  std::size_t level = (fifo_.size() - start_) / channels_;
  if (!primed_) primed_ = level >= 2 * n;
  if (!primed_) return;
  if (level > 4 * n) {
    // Too far behind the source: drop the oldest audio back to two periods, so the delay stays bounded.
    dropped_ += level - 2 * n;
    start_ += (level - 2 * n) * channels_;
    level = 2 * n;
  }
  const std::size_t take = std::min(n, level);
  const std::size_t copied = std::min<std::size_t>(static_cast<std::size_t>(channels), channels_);
  for (std::size_t s = 0; s < take; ++s)
    for (std::size_t c = 0; c < copied; ++c) planar[c * n + s] = fifo_[start_ + s * channels_ + c];
  start_ += take * channels_;
  if (take < n) primed_ = false;  // ran dry: wait for two periods again
}

// ---- AudioSender

struct AudioSender::Connection {
  explicit Connection(int socket) : fd(socket), slots(kQueueFrames) {}

  void Write() {
    std::vector<unsigned char> sending;
    for (;;) {
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return closed || count > 0; });
        if (closed) return;
        sending.swap(slots[head]);
        head = (head + 1) % slots.size();
        --count;
      }
      for (std::size_t at = 0; at < sending.size();) {
        const ssize_t n = ::send(fd, sending.data() + at, sending.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          std::lock_guard lock(mutex);
          closed = true;
          return;
        }
        at += static_cast<std::size_t>(n);
      }
    }
  }

  const int fd;
  std::mutex mutex;
  std::condition_variable ready;
  std::vector<std::vector<unsigned char>> slots;  // a ring of encoded frames from `head`
  std::size_t head = 0;
  std::size_t count = 0;
  bool closed = false;
  std::thread writer;
};

AudioSender::AudioSender(int listening_socket) : listening_(listening_socket), acceptor_([this] { Accept(); }) {}

AudioSender::~AudioSender() {
  stopping_.store(true);
  acceptor_.join();
  for (auto& connection : connections_) {
    {
      std::lock_guard lock(connection->mutex);
      connection->closed = true;
    }
    connection->ready.notify_all();
    ::shutdown(connection->fd, SHUT_RDWR);
    connection->writer.join();
    ::close(connection->fd);
  }
}

void AudioSender::Accept() {
  while (!stopping_.load()) {
    if (Ready(listening_, POLLIN)) {
      const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        auto connection = std::make_unique<Connection>(fd);
        connection->writer = std::thread([c = connection.get()] { c->Write(); });
        std::lock_guard lock(mutex_);
        connections_.push_back(std::move(connection));
      }
    }
    // Connections whose receiver went away.
    std::vector<std::unique_ptr<Connection>> gone;
    {
      std::lock_guard lock(mutex_);
      for (auto it = connections_.begin(); it != connections_.end();) {
        std::lock_guard connection_lock((*it)->mutex);
        if ((*it)->closed) {
          gone.push_back(std::move(*it));
          it = connections_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& connection : gone) {
      connection->writer.join();
      ::close(connection->fd);
    }
  }
}

void AudioSender::Send(const FrameHeader& header, const float* planar, std::size_t stride_floats) {
  if (!Acceptable(header)) return;
  const std::size_t bytes = kHeaderBytes + std::size_t{header.channels} * header.samples * sizeof(float);
  std::lock_guard lock(mutex_);
  for (auto& connection : connections_) {
    std::lock_guard connection_lock(connection->mutex);
    if (connection->closed) continue;
    if (connection->count == connection->slots.size()) {
      connection->head = (connection->head + 1) % connection->slots.size();
      --connection->count;
      ++dropped_;
    }
    std::vector<unsigned char>& slot = connection->slots[(connection->head + connection->count) % connection->slots.size()];
    slot.resize(bytes);
    EncodeHeader(header, slot.data());
    for (std::uint32_t c = 0; c < header.channels; ++c)
      std::memcpy(slot.data() + kHeaderBytes + std::size_t{c} * header.samples * sizeof(float), planar + c * stride_floats,
                  header.samples * sizeof(float));
    ++connection->count;
    connection->ready.notify_one();
  }
}

std::size_t AudioSender::Connections() {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

// ---- AudioReceiver

AudioReceiver::AudioReceiver(std::string folder, std::string source_name, SyncBuffer& buffer)
    : folder_(std::move(folder)), source_name_(std::move(source_name)), buffer_(buffer), thread_([this] { Run(); }) {}

AudioReceiver::~AudioReceiver() {
  stopping_.store(true);
  thread_.join();
}

void AudioReceiver::Run() {
  while (!stopping_.load()) {
    int fd = -1;
    for (const Announced& announced : List(folder_)) {
      if (announced.name != source_name_) continue;
      fd = Connect(announced.url);
      break;
    }
    if (fd >= 0) {
      Read(fd);
      ::close(fd);
    }
    SleepUnlessStopping(stopping_, 200ms);
  }
}

void AudioReceiver::Read(int fd) {
  const auto read_exact = [&](unsigned char* into, std::size_t size) {
    for (std::size_t at = 0; at < size;) {
      if (stopping_.load()) return false;
      if (!Ready(fd, POLLIN)) continue;
      const ssize_t n = ::recv(fd, into + at, size - at, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  };
  unsigned char head[kHeaderBytes];
  std::vector<float> samples;
  while (read_exact(head, sizeof head)) {
    const FrameHeader header = DecodeHeader(head);
    if (!Acceptable(header)) {
      ++refused_;
      return;
    }
    samples.resize(std::size_t{header.channels} * header.samples);
    if (!read_exact(reinterpret_cast<unsigned char*>(samples.data()), samples.size() * sizeof(float))) return;
    buffer_.Push(header, samples.data());
    ++frames_;
  }
}

}  // namespace loopndi
