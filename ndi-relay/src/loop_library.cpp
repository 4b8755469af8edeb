#include "src/loop_library.h"

#include <algorithm>
#include <chrono>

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

class LoopReceiver final : public ndi::Receiver {};

class SilentFrameSync final : public ndi::FrameSync {
 public:
  void capture_audio(ndi::AudioFrame& frame, int sample_rate, int no_channels, int no_samples) override {
    frame.sample_rate = sample_rate;
    frame.no_channels = no_channels;
    frame.no_samples = no_samples;
    frame.channel_stride_in_bytes = no_samples * static_cast<int>(sizeof(float));
    frame.data.assign(static_cast<std::size_t>(std::max(0, no_channels)) * static_cast<std::size_t>(std::max(0, no_samples)),
                      0.0f);
  }
  void free_audio(ndi::AudioFrame& frame) override { frame.data.clear(); }
};

class LoopSender final : public ndi::Sender {
 public:
  explicit LoopSender(std::unique_ptr<loopndi::Announcement> announcement) : announcement_(std::move(announcement)) {}
  void send_audio(const ndi::AudioFrame&) override {}

 private:
  std::unique_ptr<loopndi::Announcement> announcement_;  // null when the name could not be announced
};

}  // namespace

std::string LoopLibrary::version() { return "loopndi 1.0 (loopback)"; }

std::unique_ptr<ndi::Finder> LoopLibrary::find_create() { return std::make_unique<LoopFinder>(registry_); }

std::unique_ptr<ndi::Receiver> LoopLibrary::recv_create(const ndi::ReceiverSettings&) {
  return std::make_unique<LoopReceiver>();
}

std::unique_ptr<ndi::FrameSync> LoopLibrary::framesync_create(ndi::Receiver&) {
  return std::make_unique<SilentFrameSync>();
}

std::unique_ptr<ndi::Sender> LoopLibrary::send_create(const ndi::SenderSettings& settings) {
  auto announcement = loopndi::Announcement::Create(registry_, settings.ndi_name);
  return std::make_unique<LoopSender>(announcement ? std::move(*announcement) : nullptr);
}

}  // namespace ndirelay
