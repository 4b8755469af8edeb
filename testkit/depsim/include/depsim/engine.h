#pragma once

// A simulated network audio engine: the shared-memory objects and the period semaphore that the
// bridge meets, with a period clock that runs at an offset in ppm, a known signal in the receive
// rings, a check of what the bridge writes into the transmit rings, and faults on request.

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "basekit/error.h"

namespace depsim {

struct Setup {
  std::string name = "DanteEP";
  std::uint32_t transmitChannels = 2;  // filled by the bridge
  std::uint32_t receiveChannels = 2;   // offered to the bridge
  std::uint32_t ringLength = 1536;     // L, samples per channel; a multiple of the period
  std::uint32_t periodLength = 48;     // P, samples
  double sampleRate = 48000;
  double ppm = 0;                      // the period clock's offset
  int syncMode = 1;                    // 1: the semaphore is posted every period
  bool separateObjects = false;        // rings in the "Tx" and "Rx" objects (flags bit 0)
  bool replace = false;                // remove objects of the same names left by an engine that was killed
};

// Receive channel c's sample at frame n: the frame number below 2^20 with the channel above it, so
// that each channel's ramp stays below 2^24 and passes a float conversion exactly (c < 16).
std::int32_t receiveSample(std::uint32_t channel, std::uint64_t frame);

// Byte offsets of the engine's header in the main object.
namespace header {
inline constexpr std::size_t kActive = 0x00, kFlags = 0x0C, kTransmitOffset = 0x10, kReceiveOffset = 0x14,
                             kSyncOffset = 0x18, kRingLength = 0x28, kChannelStride = 0x2C,
                             kTransmitChannels = 0x30, kReceiveChannels = 0x34, kPeriodLength = 0x48,
                             kPeriodCounter = 0x50;
}

struct TransmitReport {
  std::uint64_t periodsChecked = 0;  // transmit periods the engine took
  std::uint64_t periodsWithSignal = 0;  // of which channel 0 held a sample other than 0
  std::int32_t lastFirstSample = 0;     // channel 0's first sample of the last period taken
};

class Engine {
 public:
  // Creates the objects, the header, the rings and the semaphore; the clock does not run yet.
  static basekit::Result<std::unique_ptr<Engine>> Create(const Setup& setup);
  // An existing main object of size 0, removed with the returned guard.
  static basekit::Result<std::shared_ptr<void>> CreateEmptyObject(const std::string& name);
  ~Engine();  // stops and removes everything it made

  const Setup& setup() const { return setup_; }
  std::string semaphoreName() const { return semaphore_name_; }

  // The period clock on its own thread, or one period at a time from the caller.
  void Start();
  void Stop();
  void Advance(std::uint64_t periods = 1);

  std::uint64_t PeriodCounter() const;
  // Faults.
  // The next period moves the counter by `periods` instead of 1; the periods between stay unfilled.
  void Jump(std::uint64_t periods);
  void StepBack(std::uint64_t periods);  // the counter goes back
  void SetActive(bool active);
  void SetPosting(bool posting);
  void PokeHeader(std::size_t offset, std::uint32_t value);

  std::int32_t* TransmitRing(std::uint32_t channel) const;
  std::int32_t* ReceiveRing(std::uint32_t channel) const;
  TransmitReport Report() const;

 private:
  explicit Engine(Setup setup) : setup_(std::move(setup)) {}
  basekit::Result<void> Build();
  void CompletePeriod();
  void Run(std::stop_token stop);
  std::uint32_t& Word(std::size_t offset) const;

  struct Object {
    std::string name;
    unsigned char* base = nullptr;
    std::size_t size = 0;
  };
  basekit::Result<void> MakeObject(Object& object, const std::string& name, std::size_t size);

  Setup setup_;
  Object main_, transmit_, receive_;
  std::int32_t* transmit_base_ = nullptr;
  std::int32_t* receive_base_ = nullptr;
  std::string semaphore_name_;
  sem_t* semaphore_ = nullptr;
  std::atomic<bool> posting_{true};
  std::atomic<std::uint64_t> jump_{0};
  std::mutex mutex_;  // one period at a time, from the clock thread or a caller
  mutable std::mutex report_mutex_;
  TransmitReport report_;
  std::jthread clock_;
};

}  // namespace depsim
