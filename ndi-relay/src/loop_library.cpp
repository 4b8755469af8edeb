#include "src/loop_library.h"

#include <algorithm>
#include <chrono>

#include "loopndi/audio.h"
#include "loopndi/registry.h"

namespace ndirelay {
namespace {

class LoopFinder final : public ndi::Finder {
 public:
  explicit LoopFinder(std::string registry) : registry_(std::move(registry)) {}

  bool wait_for_sources(std::uint32_t timeout_ms) override {
    return loopndi::WaitForChange(registry_, known_, std::chrono::milliseconds(timeout_ms));
  }

  std::vector<ndi::SourceDescriptor> get_current_sources() override {
    known_ = loopndi::List(registry_);
    std::vector<ndi::SourceDescriptor> sources;
    for (const loopndi::Announced& announced : known_) sources.push_back({announced.name, announced.url});
    return sources;
  }

 private:
  const std::string registry_;
  std::vector<loopndi::Announced> known_;
};

// Connects to the named source and keeps what it sends for the frame synchroniser.
class LoopReceiver final : public ndi::Receiver {
 public:
  LoopReceiver(const std::string& registry, const std::string& name) : receiver_(registry, name, buffer_) {}
  loopndi::SyncBuffer& Buffer() { return buffer_; }

 private:
  loopndi::SyncBuffer buffer_;
  loopndi::AudioReceiver receiver_;
};

class LoopFrameSync final : public ndi::FrameSync {
 public:
  explicit LoopFrameSync(loopndi::SyncBuffer& buffer) : buffer_(buffer) {}
  void capture_audio(ndi::AudioFrame& frame, int sample_rate, int no_channels, int no_samples) override {
    frame.sample_rate = sample_rate;
    frame.no_channels = std::max(0, no_channels);
    frame.no_samples = std::max(0, no_samples);
    frame.channel_stride_in_bytes = frame.no_samples * static_cast<int>(sizeof(float));
    // The frame's storage is kept from period to period: no allocation once it is large enough.
    frame.data.resize(static_cast<std::size_t>(frame.no_channels) * static_cast<std::size_t>(frame.no_samples));
    buffer_.Capture(frame.data.data(), sample_rate, frame.no_channels, frame.no_samples);
  }
  void free_audio(ndi::AudioFrame&) override {}

 private:
  loopndi::SyncBuffer& buffer_;
};

class LoopSender final : public ndi::Sender {
 public:
  explicit LoopSender(std::unique_ptr<loopndi::Announcement> announcement) : announcement_(std::move(announcement)) {
    if (announcement_) audio_ = std::make_unique<loopndi::AudioSender>(announcement_->ListeningSocket());
  }
  void send_audio(const ndi::AudioFrame& frame) override {
    const std::size_t stride = static_cast<std::size_t>(std::max(0, frame.channel_stride_in_bytes)) / sizeof(float);
    if (!audio_ || frame.no_channels <= 0 || frame.no_samples <= 0 || stride < static_cast<std::size_t>(frame.no_samples) ||
        frame.data.size() < stride * static_cast<std::size_t>(frame.no_channels - 1) + static_cast<std::size_t>(frame.no_samples))
      return;
    audio_->Send({static_cast<std::uint32_t>(frame.sample_rate), static_cast<std::uint32_t>(frame.no_channels),
                  static_cast<std::uint32_t>(frame.no_samples), frame.timecode},
                 frame.data.data(), stride);
  }

 private:
  std::unique_ptr<loopndi::Announcement> announcement_;  // null when the name could not be announced
  std::unique_ptr<loopndi::AudioSender> audio_;          // released before the announcement
};

}  // namespace

std::string LoopLibrary::version() { return "loopndi 1.0 (loopback)"; }

std::unique_ptr<ndi::Finder> LoopLibrary::find_create() { return std::make_unique<LoopFinder>(registry_); }

std::unique_ptr<ndi::Receiver> LoopLibrary::recv_create(const ndi::ReceiverSettings& settings) {
  return std::make_unique<LoopReceiver>(registry_, settings.source_ndi_name);
}

std::unique_ptr<ndi::FrameSync> LoopLibrary::framesync_create(ndi::Receiver& receiver) {
  auto* loop = dynamic_cast<LoopReceiver*>(&receiver);
  if (loop == nullptr) return nullptr;
  return std::make_unique<LoopFrameSync>(loop->Buffer());
}

std::unique_ptr<ndi::Sender> LoopLibrary::send_create(const ndi::SenderSettings& settings) {
  auto announcement = loopndi::Announcement::Create(registry_, settings.ndi_name);
  return std::make_unique<LoopSender>(announcement ? std::move(*announcement) : nullptr);
}

}  // namespace ndirelay
