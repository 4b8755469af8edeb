/*
 * Simulates the audio engine's side of a shared-memory interface. Create builds the objects,
 * header, rings and semaphore, and the destructor removes them again. Each period goes through
 * CompletePeriod, called either by the clock thread that Start launches or by a caller of Advance;
 * it fills the receive rings, inspects the transmit ring, moves the counter in shared memory and
 * posts the semaphore. mutex_ keeps periods and StepBack from overlapping, while jump_ and
 * posting_ are atomics that other threads set for a period to pick up.
 */
#include "depsim/engine.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace depsim {
namespace {

// The sync record holds the mode at +4 and the semaphore's name at +8. The name has to end before
// the rings at 0x200, which leaves 0x200 - 0x100 - 8 = 248 bytes with its terminating zero.
constexpr std::size_t kSyncRecord = 0x100;  // the sync record, after the header
constexpr std::size_t kRings = 0x200;       // the rings in the main object
constexpr std::size_t kSeparateRings = 0x40;  // and in the Tx and Rx objects

// Writes byte by byte, so the layout does not depend on the host's byte order: 0x200 becomes 00 02
// 00 00.
void storeLittle32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

std::int32_t receiveSample(std::uint32_t channel, std::uint64_t frame) {
  return static_cast<std::int32_t>((frame & 0xFFFFF) | (std::uint64_t{channel} << 20));
}

basekit::Result<std::unique_ptr<Engine>> Engine::Create(const Setup& setup) {
  // The test for zero must come first, as the remainder by zero is undefined. A ring of whole
  // periods, such as 1536 / 48 = 32, means no period wraps in the middle, and CompletePeriod
  // indexes on that basis.
  if (setup.periodLength == 0 || setup.ringLength % setup.periodLength != 0)
    return basekit::Fail("the ring length must be a multiple of the period length");
  std::unique_ptr<Engine> engine(new Engine(setup));
  // On failure the unique_ptr destroys the engine, whose destructor removes whatever Build had
  // already made.
  if (auto built = engine->Build(); !built) return basekit::Fail(built.error());
  return engine;
}

basekit::Result<std::shared_ptr<void>> Engine::CreateEmptyObject(const std::string& name) {
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return basekit::Fail(basekit::PathError("shm_open", name, errno));
  ::close(fd);
  // The pointer is null, but the deleter still runs when the last copy goes. The caller must
  // therefore hold on to the result and not test it for null.
  return std::shared_ptr<void>(nullptr, [name](void*) { shm_unlink(name.c_str()); });
}

basekit::Result<void> Engine::MakeObject(Object& object, const std::string& name, std::size_t size) {
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return basekit::Fail(basekit::PathError("shm_open", name, errno));
  // The name is stored only after the exclusive creation succeeded, so the destructor never
  // unlinks an object that belonged to someone else. From here on it also cleans up when a later
  // step fails.
  object.name = name;
  // The new object reads as zeros, so the period counter starts at 0 and the rings are silent.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    const int error = errno;
    ::close(fd);
    return basekit::Fail(basekit::PathError("ftruncate", name, error));
  }
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // errno is saved before close can change it. The mapping stays valid without the descriptor.
  const int error = errno;
  ::close(fd);
  if (base == MAP_FAILED) return basekit::Fail(basekit::PathError("mmap", name, error));
  object.base = static_cast<unsigned char*>(base);
  object.size = size;
  return {};
}

basekit::Result<void> Engine::Build() {
  if (setup_.replace) {
    // Results are ignored because any of these names may not exist.
    for (const char* suffix : {"", "Tx", "Rx"}) shm_unlink((setup_.name + suffix).c_str());
    sem_unlink(("/" + setup_.name + "_period").c_str());
  }
  // Four bytes per sample. With the default setup a channel takes 6144 bytes and each direction
  // 12288, so the receive rings start at 512 + 12288 = 12800 and the main object has 25088 bytes.
  const std::size_t ring = std::size_t{setup_.ringLength} * 4;
  const std::size_t transmit = ring * setup_.transmitChannels;
  const std::size_t receive = ring * setup_.receiveChannels;
  const std::size_t mainSize = setup_.separateObjects ? kRings : kRings + transmit + receive;
  if (auto made = MakeObject(main_, setup_.name, mainSize); !made) return made;
  std::uint32_t transmitOffset = kRings;
  std::uint32_t receiveOffset = static_cast<std::uint32_t>(kRings + transmit);
  if (setup_.separateObjects) {
    if (auto made = MakeObject(transmit_, setup_.name + "Tx", kSeparateRings + transmit); !made) return made;
    if (auto made = MakeObject(receive_, setup_.name + "Rx", kSeparateRings + receive); !made) return made;
    // Both offsets are equal here because each counts from the start of its own object.
    transmitOffset = receiveOffset = kSeparateRings;
    transmit_base_ = reinterpret_cast<std::int32_t*>(transmit_.base + kSeparateRings);
    receive_base_ = reinterpret_cast<std::int32_t*>(receive_.base + kSeparateRings);
  } else {
    transmit_base_ = reinterpret_cast<std::int32_t*>(main_.base + transmitOffset);
    receive_base_ = reinterpret_cast<std::int32_t*>(main_.base + receiveOffset);
  }

  unsigned char* h = main_.base;
  storeLittle32(h + header::kFlags, setup_.separateObjects ? 1 : 0);
  storeLittle32(h + header::kTransmitOffset, transmitOffset);
  storeLittle32(h + header::kReceiveOffset, receiveOffset);
  storeLittle32(h + header::kSyncOffset, kSyncRecord);
  storeLittle32(h + header::kRingLength, setup_.ringLength);
  storeLittle32(h + header::kChannelStride, setup_.ringLength * 4);
  storeLittle32(h + header::kTransmitChannels, setup_.transmitChannels);
  storeLittle32(h + header::kReceiveChannels, setup_.receiveChannels);
  storeLittle32(h + header::kPeriodLength, setup_.periodLength);

  semaphore_name_ = "/" + setup_.name + "_period";
  storeLittle32(h + kSyncRecord + 4, static_cast<std::uint32_t>(setup_.syncMode));
  std::snprintf(reinterpret_cast<char*>(h + kSyncRecord + 8), kRings - kSyncRecord - 8, "%s",
                semaphore_name_.c_str());
  // In other modes no semaphore exists, though the record still carries its name.
  if (setup_.syncMode == 1) {
    semaphore_ = sem_open(semaphore_name_.c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (semaphore_ == SEM_FAILED) {
      // SEM_FAILED is not null, so without this the destructor would close an invalid handle and
      // unlink a semaphore this engine did not create.
      semaphore_ = nullptr;
      return basekit::Fail(basekit::PathError("sem_open", semaphore_name_, errno));
    }
  }
  SetActive(true);
  return {};
}

Engine::~Engine() {
  // The clock thread writes into the mappings, so it must have ended before they are unmapped.
  Stop();
  for (Object* object : {&main_, &transmit_, &receive_}) {
    if (object->base != nullptr) munmap(object->base, object->size);
    if (!object->name.empty()) shm_unlink(object->name.c_str());
  }
  if (semaphore_ != nullptr) {
    sem_close(semaphore_);
    sem_unlink(semaphore_name_.c_str());
  }
}

// Refers straight into shared memory, so the offset must be a multiple of four within the main
// object.
std::uint32_t& Engine::Word(std::size_t offset) const {
  return *reinterpret_cast<std::uint32_t*>(main_.base + offset);
}

std::uint64_t Engine::PeriodCounter() const {
  return std::atomic_ref(*reinterpret_cast<std::uint64_t*>(main_.base + header::kPeriodCounter))
      .load(std::memory_order_relaxed);
}

void Engine::SetActive(bool active) {
  std::atomic_ref(Word(header::kActive)).store(active ? 1 : 0, std::memory_order_relaxed);
}

void Engine::SetPosting(bool posting) { posting_ = posting; }

void Engine::PokeHeader(std::size_t offset, std::uint32_t value) {
  std::atomic_ref(Word(offset)).store(value, std::memory_order_relaxed);
}

std::int32_t* Engine::TransmitRing(std::uint32_t channel) const {
  return transmit_base_ + std::size_t{channel} * setup_.ringLength;
}

std::int32_t* Engine::ReceiveRing(std::uint32_t channel) const {
  return receive_base_ + std::size_t{channel} * setup_.ringLength;
}

TransmitReport Engine::Report() const {
  std::lock_guard lock(report_mutex_);
  return report_;
}

// Period n: its receive samples are put in place, the transmit samples the bridge wrote three
// periods ahead are taken, then the counter says n is complete.
void Engine::CompletePeriod() {
  std::lock_guard lock(mutex_);
  const std::uint64_t n = PeriodCounter();
  const std::uint32_t P = setup_.periodLength;
  // Period 33 of 48 samples in a ring of 1536 starts at 1584 % 1536 = 48.
  const std::size_t start = (std::uint64_t{P} * n) % setup_.ringLength;
  for (std::uint32_t c = 0; c < setup_.receiveChannels; ++c) {
    std::int32_t* ring = ReceiveRing(c);
    for (std::uint32_t i = 0; i < P; ++i)
      std::atomic_ref(ring[start + i]).store(receiveSample(c, n * P + i), std::memory_order_relaxed);
  }
  if (setup_.transmitChannels > 0) {
    // Only channel 0 is inspected; the other transmit channels do not affect the report.
    std::int32_t* ring = TransmitRing(0);
    const std::int32_t first = std::atomic_ref(ring[start]).load(std::memory_order_relaxed);
    bool signal = false;
    for (std::uint32_t i = 0; i < P; ++i) signal |= std::atomic_ref(ring[start + i]).load(std::memory_order_relaxed) != 0;
    std::lock_guard report(report_mutex_);
    ++report_.periodsChecked;
    report_.periodsWithSignal += signal;
    report_.lastFirstSample = first;
  }
  // Taking the jump also clears it, so it applies to one period. With a jump of 11 the counter
  // goes from 100 to 111, and periods 101 to 110 are never filled or checked.
  const std::uint64_t jump = jump_.exchange(0, std::memory_order_relaxed);
  std::atomic_ref(*reinterpret_cast<std::uint64_t*>(main_.base + header::kPeriodCounter))
      .store(n + (jump != 0 ? jump : 1), std::memory_order_relaxed);
  // Posted after the counter has moved, so a woken waiter finds the period completed. A jump still
  // posts once.
  if (semaphore_ != nullptr && posting_) sem_post(semaphore_);
}

void Engine::Advance(std::uint64_t periods) {
  for (std::uint64_t i = 0; i < periods; ++i) CompletePeriod();
}

// A second call before the next period replaces the first one instead of adding to it, and 0
// cancels it.
void Engine::Jump(std::uint64_t periods) { jump_.store(periods, std::memory_order_relaxed); }

void Engine::StepBack(std::uint64_t periods) {
  std::lock_guard lock(mutex_);
  auto counter = std::atomic_ref(*reinterpret_cast<std::uint64_t*>(main_.base + header::kPeriodCounter));
  const auto now = counter.load(std::memory_order_relaxed);
  // Stops at 0 instead of wrapping: 10 back from 5 gives 0.
  counter.store(now > periods ? now - periods : 0, std::memory_order_relaxed);
}

void Engine::Start() {
  if (clock_.joinable()) return;
  clock_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

// The sleep is not interrupted, so the thread ends only after its current deadline and one more
// period. Start may be called again afterwards, and the counter goes on from where it was.
void Engine::Stop() {
  if (!clock_.joinable()) return;
  clock_.request_stop();
  clock_.join();
}

// Periods on the monotonic clock at the sample rate off by the given ppm, each at its absolute
// deadline so that the rate holds over any time.
void Engine::Run(std::stop_token stop) {
  // A real engine paces its periods in a realtime task; as root the simulation does too, so that
  // a loaded machine does not make the engine late.
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  // The result is not checked: without the privilege the thread keeps its normal scheduling.
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  // A positive ppm shortens the period: 48 samples at 48 kHz take 1000000 ns, and at +100 ppm
  // about 999900 ns.
  const double periodNs = setup_.periodLength * 1e9 / (setup_.sampleRate * (1 + setup_.ppm * 1e-6));
  timespec origin{};
  clock_gettime(CLOCK_MONOTONIC, &origin);
  const double originNs = origin.tv_sec * 1e9 + origin.tv_nsec;
  for (std::uint64_t k = 1; !stop.stop_requested(); ++k) {
    const auto deadline = static_cast<std::int64_t>(originNs + k * periodNs);
    timespec at{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
    // A signal can end the sleep early; the deadline is absolute, so it is simply repeated. A
    // deadline already past returns at once, so a late thread runs the overdue periods back to
    // back.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    CompletePeriod();
  }
}

}  // namespace depsim
