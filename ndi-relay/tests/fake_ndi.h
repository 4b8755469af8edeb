#pragma once
// A scripted NDI library for the tests: the source list of each search, how long each wait takes on
// the test clock, a hook at each wait, and a log of the calls. Its receivers, frame synchronisers
// and senders record what they are given and supply the frames the test queues.

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "src/ndi.h"
#include "tests/recording_logger.h"

namespace ndirelay::testing {

class FakeNdi final : public ndi::Library {
 public:
  explicit FakeNdi(TestClock& clock) : clock_(clock) {}

  // The list of each get_current_sources, in turn; the last one repeats. None: no sources.
  std::vector<std::vector<ndi::SourceDescriptor>> lists;
  // How long a wait lasts, at most its time-out.
  std::chrono::milliseconds wait_takes{0};
  // Called at the start of each wait, numbered from 0; a test acts there as a client or a signal would.
  std::function<void(int wait)> on_wait;
  bool initialize_result = true;
  bool find_create_gives = true;
  bool recv_create_gives = true;
  bool send_create_gives = true;
  // Frames the frame synchronisers hand out, in turn; silence once none is left.
  std::deque<ndi::AudioFrame> captured;
  std::vector<ndi::AudioFrame> sent;

  std::size_t SentCount() const {
    std::lock_guard lock(mutex_);
    return sent.size();
  }

  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::size_t CallCount(const std::string& call) const {
    std::size_t count = 0;
    for (const std::string& c : Calls()) count += c == call;
    return count;
  }
  int Waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

  std::string version() override { return "fake NDI 0"; }
  bool initialize() override {
    Log("initialize");
    return initialize_result;
  }
  std::unique_ptr<ndi::Finder> find_create() override {
    Log("find_create");
    if (!find_create_gives) return nullptr;
    return std::make_unique<Finder>(*this);
  }
  std::unique_ptr<ndi::Receiver> recv_create(const ndi::ReceiverSettings& settings) override {
    Log("recv_create " + settings.source_ndi_name);
    if (!recv_create_gives) return nullptr;
    return std::make_unique<Receiver>(*this);
  }
  std::unique_ptr<ndi::FrameSync> framesync_create(ndi::Receiver&) override {
    Log("framesync_create");
    return std::make_unique<FrameSync>(*this);
  }
  std::unique_ptr<ndi::Sender> send_create(const ndi::SenderSettings& settings) override {
    Log("send_create " + settings.ndi_name);
    if (!send_create_gives) return nullptr;
    return std::make_unique<Sender>(*this);
  }

 private:
  class Finder final : public ndi::Finder {
   public:
    explicit Finder(FakeNdi& ndi) : ndi_(ndi) {}
    ~Finder() override { ndi_.Log("finder released"); }
    bool wait_for_sources(std::uint32_t timeout_ms) override {
      int wait = 0;
      {
        std::lock_guard lock(ndi_.mutex_);
        wait = ndi_.waits_++;
        ndi_.calls_.push_back("wait_for_sources " + std::to_string(timeout_ms));
      }
      if (ndi_.on_wait) ndi_.on_wait(wait);
      ndi_.clock_.Advance(std::min(ndi_.wait_takes, std::chrono::milliseconds(timeout_ms)));
      return false;
    }
    std::vector<ndi::SourceDescriptor> get_current_sources() override {
      std::lock_guard lock(ndi_.mutex_);
      ndi_.calls_.push_back("get_current_sources");
      if (ndi_.lists.empty()) return {};
      const std::size_t at = std::min(ndi_.searches_++, ndi_.lists.size() - 1);
      return ndi_.lists[at];
    }

   private:
    FakeNdi& ndi_;
  };

  class Receiver final : public ndi::Receiver {
   public:
    explicit Receiver(FakeNdi& ndi) : ndi_(ndi) {}
    ~Receiver() override { ndi_.Log("receiver released"); }

   private:
    FakeNdi& ndi_;
  };

  class FrameSync final : public ndi::FrameSync {
   public:
    explicit FrameSync(FakeNdi& ndi) : ndi_(ndi) {}
    ~FrameSync() override { ndi_.Log("framesync released"); }
    void capture_audio(ndi::AudioFrame& frame, int sample_rate, int no_channels, int no_samples) override {
      std::lock_guard lock(ndi_.mutex_);
      if (!ndi_.captured.empty()) {
        frame = std::move(ndi_.captured.front());
        ndi_.captured.pop_front();
        return;
      }
      frame = {sample_rate, no_channels, no_samples, no_samples * 4,
               std::vector<float>(static_cast<std::size_t>(no_channels * no_samples), 0.0f)};
    }
    void free_audio(ndi::AudioFrame& frame) override { frame.data.clear(); }

   private:
    FakeNdi& ndi_;
  };

  class Sender final : public ndi::Sender {
   public:
    explicit Sender(FakeNdi& ndi) : ndi_(ndi) {}
    ~Sender() override { ndi_.Log("sender released"); }
    void send_audio(const ndi::AudioFrame& frame) override {
      std::lock_guard lock(ndi_.mutex_);
      ndi_.sent.push_back(frame);
    }

   private:
    FakeNdi& ndi_;
  };

  void Log(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  TestClock& clock_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  int waits_ = 0;
  std::size_t searches_ = 0;
};

}  // namespace ndirelay::testing
