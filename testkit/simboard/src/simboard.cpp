/*
 * Runs the simulated board behind a pseudo-terminal. A reader thread takes bytes from the line and
 * feeds them to the bootloader or to the frame scanner; a request the scanner finds is answered
 * from a script or from the device state. The reader sends an undelayed answer itself, and
 * whatever is due later waits in a queue ordered by time for the writer thread. Further threads
 * queue meter frames and repeated frames and watch the reset line. Separate mutexes guard the
 * board's state, the queue and the line, and their nesting order matters.
 */
#include "simboard/simboard.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "basekit/files.h"
#include "basekit/text.h"
#include "boardbus/frame.h"
#include "boardbus/frame_scanner.h"
#include "bootloader.h"
#include "devices.h"
#include "line.h"

namespace simboard {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint8_t kNotSupported = 0xFF;  // WIREBUS_CMDNOTSUPPORTED_ERR
constexpr std::uint8_t kBadChecksum = 0xFC;   // WIREBUS_CHKSUM_ERR
constexpr std::size_t kWriteChunk = 16;

// Replies carry a sender byte and not the request's address; any address but the DSP's is answered
// as the microcontroller.
std::uint8_t SenderFor(std::uint8_t address) {
  return address == wirebus::kDspAddress ? wirebus::kDspSender : wirebus::kMicroSender;
}

class Board final : public SimBoard {
 public:
  Board(const Options& options, internal::PtyPair pty)
      : options_(options),
        pty_(std::move(pty)),
        noise_(options.seed),
        scanner_([this](Bytes frame) { OnRequest(frame, true); },
                 [this](const wirebus::DroppedFrame& dropped) {
                   // A frame with a wrong checksum still counts as a request, because the board
                   // answers it with an error. Frames dropped for another reason get no answer.
                   if (dropped.why == wirebus::DroppedFrame::Why::kChecksum) OnRequest(dropped.held, false);
                 },
                 1) {
    // All members are constructed by the time the body runs, so the loops may use any of them from
    // their first step.
    writer_ = std::jthread([this](std::stop_token stop) { WriteLoop(stop); });
    meters_ = std::jthread([this](std::stop_token stop) { MeterLoop(stop); });
    if (!options_.system_root.empty()) lines_ = std::jthread([this](std::stop_token stop) { LineLoop(stop); });
    reader_ = std::jthread([this](std::stop_token stop) { ReadLoop(stop); });
  }

  ~Board() override {
    // The periodic sender is joined here, while the others are only asked to stop; their joins
    // follow when the jthread members are destroyed. lines_ gets its stop request there too.
    StopPeriodic();
    meters_.request_stop();
    meters_changed_.notify_all();
    reader_.request_stop();
    writer_.request_stop();
    outgoing_changed_.notify_all();
  }

  const std::string& Path() const override { return pty_.SlavePath(); }
  int ClientBaud() const override { return pty_.ClientBaud(); }

  void Script(std::uint8_t address, std::uint8_t command, Answer answer) override {
    std::lock_guard lock(mutex_);
    // Replaces an earlier standing answer for the same address and command, and stays until it is
    // replaced or cleared.
    standing_[{address, command}] = std::move(answer);
  }
  void ScriptOnce(std::uint8_t address, std::uint8_t command, Answer answer) override {
    std::lock_guard lock(mutex_);
    once_[{address, command}].push_back(std::move(answer));
  }
  void ClearScripts() override {
    std::lock_guard lock(mutex_);
    standing_.clear();
    once_.clear();
  }

  // Goes through the queue as due now, so the caller does not wait while the bytes cross the line.
  void Send(Bytes bytes) override { Enqueue(Clock::now(), std::move(bytes)); }

  void SendEvery(Bytes frame, std::chrono::milliseconds period) override {
    // There is one periodic sender at most: the old thread has ended before the new one starts.
    StopPeriodic();
    periodic_ = std::jthread([this, frame = std::move(frame), period](std::stop_token stop) {
      std::mutex m;
      std::condition_variable_any cv;
      // Due times are counted from the first one and not from the last wake-up, so delays do not
      // add up. The first frame is due at once.
      for (auto next = Clock::now(); !stop.stop_requested(); next += period) {
        std::unique_lock lock(m);
        // The predicate is never true, so the wait ends at its due time or on a stop request and
        // returns false in both cases; the next line tells them apart. The local mutex and
        // condition variable only make the sleep interruptible.
        if (cv.wait_until(lock, stop, next, [] { return false; })) break;
        if (stop.stop_requested()) break;
        Enqueue(Clock::now(), frame);
      }
    });
  }
  void StopPeriodic() override {
    if (periodic_.joinable()) {
      periodic_.request_stop();
      periodic_.join();
    }
  }

  BoardState State() const override {
    std::lock_guard lock(mutex_);
    return state_;
  }
  void Edit(const std::function<void(BoardState&)>& change) override {
    {
      std::lock_guard lock(mutex_);
      // The change runs with mutex_ held, so it must not call methods of the board that lock it,
      // such as State or Script.
      change(state_);
    }
    // MeterLoop may be waiting for autosend to be switched on and has to look at the state again.
    meters_changed_.notify_all();
  }

  std::vector<Request> Requests() const override {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const override {
    std::unique_lock lock(mutex_);
    // Counts the requests since the last ClearRequests, and returns at once when enough are there
    // already.
    return requests_changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
  }
  void ClearRequests() override {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }

 private:
  bool SpeedsDiffer() const { return pty_.ClientBaud() != options_.baud; }

  // The microcontroller's bootloader speaks with a parity bit: eleven bit times a byte. A pty cannot
  // carry the parity bit itself, so only its time is simulated.
  std::chrono::nanoseconds ByteTime() {
    // Takes mutex_ itself, so a caller must not hold it.
    std::lock_guard lock(mutex_);
    return internal::ByteTime(options_.baud, state_.bootloader.active ? 11 : 10);
  }

  bool InBootloader() {
    std::lock_guard lock(mutex_);
    // An Edit can switch the bootloader on without resetting its steps, so the change is noticed
    // here, before the next bytes are fed. Restart does its own reset and sets the flag to match,
    // which keeps this from doing it again.
    if (state_.bootloader.active && !bootloader_was_active_) bootloader_.Reset();
    bootloader_was_active_ = state_.bootloader.active;
    return state_.bootloader.active;
  }

  void ToBootloader(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
      std::vector<internal::Output> outputs;
      {
        std::lock_guard lock(mutex_);
        if (!state_.bootloader.active) break;  // a Go started the application
        outputs = bootloader_.Feed(state_.bootloader, byte);
      }
      // Sent with mutex_ released: a paced Transmit asks ByteTime for the same mutex and would
      // deadlock. Delayed outputs go to the writer, so the reader is free to take the next byte.
      for (internal::Output& output : outputs) {
        if (output.after.count() == 0) {
          Transmit(std::move(output.bytes), reader_stop_);
        } else {
          Enqueue(Clock::now() + output.after, std::move(output.bytes));
        }
      }
    }
  }

  // The application starts: after its restart delay it says it is ready. Called with the state locked.
  void ApplicationStarts() {
    // Enqueue takes only outgoing_mutex_, which is why it may be called with mutex_ held.
    Enqueue(Clock::now() + state_.micro.restart_delay, MachineReadyFrame());
    ++state_.micro.resets;
  }

  // A client at another speed than the board's sees, and sends, only noise.
  void Garble(std::span<std::uint8_t> bytes) {
    // The reader and the writer share the generator, and it is no use for one to draw while the
    // other changes it, hence the lock. The seed from the options makes its sequence repeatable.
    std::lock_guard lock(noise_mutex_);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(noise_());
  }
  Bytes Noise(std::size_t count) {
    Bytes bytes(count);
    Garble(bytes);
    return bytes;
  }

  void ReadLoop(std::stop_token stop) {
    reader_stop_ = stop;  // for the answers the reader sends itself: only this thread reads it
    std::array<std::uint8_t, 4096> buffer{};
    auto line_free = Clock::now();
    while (!stop.stop_requested()) {
      pollfd fd{pty_.master(), POLLIN, 0};
      const int ready = ::poll(&fd, 1, 100);
      if (ready <= 0 || (fd.revents & POLLIN) == 0) {
        // The 100 ms limit on poll lets the loop see a stop request without traffic, and a wait
        // that runs out tells the scanner that the line is silent.
        if (ready == 0) scanner_.Idle();
        if (ready > 0) std::this_thread::sleep_for(10ms);  // no client holds the line: nothing to read
        continue;
      }
      const ssize_t got = ::read(pty_.master(), buffer.data(), buffer.size());
      if (got <= 0) continue;
      const auto count = static_cast<std::size_t>(got);
      // line_free carries over between reads, so bytes that come while earlier ones are still
      // crossing are timed after them. Eight bytes at 115200 baud take about 0.69 ms.
      if (options_.pacing) {
        // The request is whole only once its bytes have crossed the line.
        line_free = std::max(Clock::now(), line_free) + ByteTime() * count;
        internal::SleepUntilPrecisely(line_free);
      }
      std::span<std::uint8_t> bytes(buffer.data(), count);
      if (SpeedsDiffer()) Garble(bytes);
      if (InBootloader()) {
        ToBootloader(bytes);
      } else {
        scanner_.Feed(bytes);
      }
    }
  }

  void OnRequest(std::span<const std::uint8_t> frame, bool checksum_ok) {
    // Byte 2 is the address and byte 5 the command; the payload runs from byte 6 to the checksum
    // and end byte. A nine-byte frame therefore has one payload byte.
    Request request{frame[2], frame[5], {}, checksum_ok};
    if (frame.size() >= wirebus::kFrameOverhead + 1) request.payload.assign(frame.begin() + 6, frame.end() - 2);
    // A request with a wrong checksum uses up no script and leaves the device state alone.
    Answer answer = checksum_ok ? AnswerFor(request.address, request.command) : Answer::Result(kBadChecksum);
    {
      std::lock_guard lock(mutex_);
      // Listed and logged before the reply goes out, so a client that has its answer finds the
      // request recorded.
      requests_.push_back(request);
      LogCall(request);
    }
    requests_changed_.notify_all();
    Reply(request, answer);
  }

  Answer AnswerFor(std::uint8_t address, std::uint8_t command) {
    std::lock_guard lock(mutex_);
    // One-time answers come first, in the order they were scripted. Once their queue is empty the
    // standing answer applies, and without one the device answers for itself.
    auto queued = once_.find({address, command});
    if (queued != once_.end() && !queued->second.empty()) {
      Answer answer = std::move(queued->second.front());
      queued->second.pop_front();
      return answer;
    }
    auto standing = standing_.find({address, command});
    return standing != standing_.end() ? standing->second : Answer::Device();
  }

  // The device's own answer: its payload, and what it sends later (machine ready after a reset).
  Bytes AnswerAsDevice(const Request& request) {
    std::optional<internal::Outcome> outcome;
    {
      std::lock_guard lock(mutex_);
      outcome = internal::AnswerAsDevice(state_, request.address, request.command, request.payload);
    }
    // Any command may have changed the autosend settings. The notification comes after the lock is
    // released, so the meter loop can take it at once.
    meters_changed_.notify_all();
    if (!outcome) return {kNotSupported};
    // The delay counts from the moment the command was carried out and not from the sending of its
    // reply.
    for (auto& [after, frame] : outcome->later) Enqueue(Clock::now() + after, std::move(frame));
    return outcome->payload;
  }

  void Reply(const Request& request, const Answer& answer) {
    // Returns before the device is asked, so a command under this fault does not change the device
    // state either.
    if (answer.fault == Fault::kNoAnswer) return;
    std::uint8_t command = request.command;
    std::uint8_t sender = SenderFor(request.address);
    // These two faults go in before the frame is composed, unlike those that Break makes in the
    // finished bytes. The device still handles the command that was asked.
    if (answer.fault == Fault::kOtherCommand) ++command;
    if (answer.fault == Fault::kWrongSender) sender = sender == wirebus::kDspSender ? wirebus::kMicroSender : wirebus::kDspSender;
    Bytes bytes;
    switch (answer.shape) {
      case Answer::Shape::kRaw:
        // Raw bytes are sent without composing a frame, so a changed command or sender has no
        // effect on them; Break still applies.
        bytes = answer.data;
        break;
      case Answer::Shape::kDevice:
        bytes = Frame(sender, command, AnswerAsDevice(request));
        break;
      case Answer::Shape::kResult:
        bytes = Frame(sender, command, Bytes{answer.result});
        break;
      case Answer::Shape::kData: {
        Bytes payload = answer.data;
        payload.push_back(answer.status);
        bytes = Frame(sender, command, payload);
        break;
      }
    }
    Break(bytes, answer.fault);
    // One copy is queued and the other takes the usual way below, so the client gets the same
    // bytes twice.
    if (answer.fault == Fault::kDuplicate) Enqueue(Clock::now() + answer.delay, bytes);
    if (answer.delay.count() == 0) {
      // Answered at once from the reader: a hand-over to the writer would add a wake-up to the
      // line's own time.
      Transmit(std::move(bytes), reader_stop_);
      return;
    }
    Enqueue(Clock::now() + answer.delay, std::move(bytes));
  }

  void Break(Bytes& frame, Fault fault) {
    // A raw answer may be shorter than a frame. It is left as it is, since the positions changed
    // below might not exist in it.
    if (frame.size() < wirebus::kFrameOverhead + 1) return;
    switch (fault) {
      case Fault::kBadChecksum:
        // Flipping all bits of the checksum always gives a different value, whatever it was.
        frame[frame.size() - 2] ^= 0xFF;
        return;
      case Fault::kLengthZero:
        // Bytes 3 and 4 hold the length, high byte first. The rest of the frame, its checksum
        // included, stays as composed.
        frame[3] = 0, frame[4] = 0;
        return;
      case Fault::kLengthOne:
        frame[3] = 0, frame[4] = 1;
        return;
      case Fault::kLengthMax:
        frame[3] = 0xFF, frame[4] = 0xFF;
        return;
      case Fault::kNoEndByte:
        frame.back() = 0x00;
        return;
      case Fault::kTruncated:
        // Keeps the first half, rounded down: nine bytes become four.
        frame.resize(frame.size() / 2);
        return;
      case Fault::kNoiseBefore: {
        Bytes noise = Noise(12);
        frame.insert(frame.begin(), noise.begin(), noise.end());
        return;
      }
      case Fault::kNoiseInside: {
        Bytes noise = Noise(5);
        // In a nine-byte frame the five noise bytes follow the fourth byte, which makes fourteen
        // in all.
        frame.insert(frame.begin() + static_cast<std::ptrdiff_t>(frame.size() / 2), noise.begin(), noise.end());
        return;
      }
      default:
        return;
    }
  }

  // The lines as the loaders drive them: read every 2 ms, a reset restarting the microcontroller.
  void LineLoop(std::stop_token stop) {
    const std::filesystem::path root = options_.system_root;
    const auto value = [&](int pin) -> int {
      auto text = basekit::ReadFile((root / ("sys/class/gpio/gpio" + std::to_string(pin)) / "value").string());
      // A file that is missing or empty reads as 0, like a low line.
      return text && !text->empty() && (*text)[0] == '1' ? 1 : 0;
    };
    int last_reset = -1;
    while (!stop.stop_requested()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // Read again on each round, so the files may appear or change while the board runs. Without
      // a model file the second pair of pins applies, 8 and 7.
      const std::string model = basekit::ToLower(
          basekit::ReadFile((root / "sys/firmware/devicetree/base/model").string()).value_or(""));
      const bool rpi = model.find("raspberry") != std::string::npos;
      const int boot0_pin = rpi ? 26 : 8;
      const int reset_pin = rpi ? 6 : 7;
      const int reset = value(reset_pin);
      // Only a change from low to high restarts, and the boot line is looked at in that moment.
      // The start value -1 keeps a reset line that is high on the first look from counting as a
      // change.
      if (last_reset == 0 && reset == 1) Restart(value(boot0_pin) == 1);
      last_reset = reset;
    }
  }

  void Restart(bool into_bootloader) {
    // Held to the end, since ApplicationStarts needs the state locked.
    std::lock_guard lock(mutex_);
    state_.bootloader.active = into_bootloader;
    bootloader_.Reset();
    bootloader_was_active_ = into_bootloader;
    if (into_bootloader) {
      ++state_.bootloader.entries;
    } else {
      ApplicationStarts();
    }
  }

  // While the DSP's autosend is on, a meter frame at its interval.
  void MeterLoop(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      if (!internal::MetersOn(state_.dsp)) {
        meters_changed_.wait(lock, stop, [&] { return internal::MetersOn(state_.dsp); });
        continue;
      }
      // An interval of 0 becomes 1 ms, so the loop does not run without a pause.
      const auto interval = std::chrono::milliseconds(std::max<int>(1, state_.dsp.autosend_interval_ms));
      // The predicate is never true, so a notification does not cut the wait short: a new interval
      // counts only after the current one has run out.
      if (meters_changed_.wait_for(lock, stop, interval, [] { return false; })) continue;
      // Autosend may have been switched off while the interval ran.
      if (stop.stop_requested() || !internal::MetersOn(state_.dsp)) continue;
      Bytes frame = internal::MeterFrameFor(state_.dsp);
      lock.unlock();
      Enqueue(Clock::now(), std::move(frame));
      lock.lock();
    }
  }

  void Enqueue(Clock::time_point due, Bytes bytes) {
    {
      std::lock_guard lock(outgoing_mutex_);
      // The multimap sorts by due time and keeps frames with equal times in the order they were
      // added.
      outgoing_.emplace(due, std::move(bytes));
    }
    outgoing_changed_.notify_all();
  }

  void WriteLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
      Bytes bytes;
      {
        std::unique_lock lock(outgoing_mutex_);
        outgoing_changed_.wait(lock, stop, [&] { return !outgoing_.empty(); });
        if (stop.stop_requested()) return;
        const auto due = outgoing_.begin()->first;
        if (due > Clock::now()) {
          // Wakes when the frame is due or when an earlier one comes in, and then starts over. The
          // queue cannot be empty here, because only this thread removes frames.
          outgoing_changed_.wait_until(lock, stop, due, [&] { return outgoing_.begin()->first < due; });
          continue;
        }
      }
      // The line is taken before the frame is, so that an answer the reader sends at once cannot
      // overtake a frame that was due before it.
      std::lock_guard line(line_mutex_);
      {
        std::lock_guard lock(outgoing_mutex_);
        if (outgoing_.empty() || outgoing_.begin()->first > Clock::now()) continue;
        // Takes whichever frame is first now; an earlier one may have come in while no lock was
        // held.
        bytes = std::move(outgoing_.begin()->second);
        outgoing_.erase(outgoing_.begin());
      }
      WriteOnLine(std::move(bytes), stop);
    }
  }

  // Sends at once from the reader, unless frames due already wait: then after them, in order.
  void Transmit(Bytes bytes, std::stop_token stop) {
    std::lock_guard line(line_mutex_);
    {
      std::lock_guard lock(outgoing_mutex_);
      if (!outgoing_.empty() && outgoing_.begin()->first <= Clock::now()) {
        // The present time as key sorts the bytes behind all frames that are already due.
        outgoing_.emplace(Clock::now(), std::move(bytes));
        outgoing_changed_.notify_all();
        return;
      }
    }
    WriteOnLine(std::move(bytes), stop);
  }

  // One frame on the line at a time, the line held by the caller.
  void WriteOnLine(Bytes bytes, std::stop_token stop) {
    if (SpeedsDiffer()) Garble(bytes);
    // line_free_ is read and written only with line_mutex_ held, and tells the next frame when
    // this one has left the line.
    line_free_ = WritePaced(bytes, line_free_, stop);
  }

  // Each byte leaves once the line has carried the ones before it.
  Clock::time_point WritePaced(std::span<const std::uint8_t> bytes, Clock::time_point line_free, std::stop_token stop) {
    if (!options_.pacing) {
      WriteAll(bytes, stop);
      return Clock::now();
    }
    const auto byte_time = ByteTime();
    // An idle line starts now, a busy one when the frame before has crossed.
    const auto start = std::max(Clock::now(), line_free);
    for (std::size_t sent = 0; sent < bytes.size();) {
      const std::size_t next = std::min(bytes.size(), sent + kWriteChunk);
      // A chunk is written when its last byte would have crossed. At 115200 baud with ten bits, 40
      // bytes go as 16, 16 and 8, about 1.39, 2.78 and 3.47 ms after the start. Each time is
      // counted from the start, so one late wake-up does not delay the rest.
      internal::SleepUntilPrecisely(start + byte_time * next);
      WriteAll(bytes.subspan(sent, next - sent), stop);
      sent = next;
    }
    return start + byte_time * bytes.size();
  }

  void WriteAll(std::span<const std::uint8_t> bytes, std::stop_token stop) {
    const auto give_up = Clock::now() + 1s;  // nobody reads the line: what does not fit is lost
    while (!bytes.empty() && !stop.stop_requested() && Clock::now() < give_up) {
      // The master is non-blocking, so a write may take only part of the bytes or none. The poll
      // below waits up to 10 ms for room, which keeps the stop request and the time limit in view.
      const ssize_t put = ::write(pty_.master(), bytes.data(), bytes.size());
      if (put > 0) {
        bytes = bytes.subspan(static_cast<std::size_t>(put));
        continue;
      }
      pollfd fd{pty_.master(), POLLOUT, 0};
      ::poll(&fd, 1, 10);
    }
  }

  void LogCall(const Request& request) {
    if (options_.call_log_file.empty()) return;
    nlohmann::ordered_json line = {{"address", request.address},
                                   {"command", request.command},
                                   {"payload", request.payload},
                                   {"checksum_ok", request.checksum_ok}};
    // The temporary stream is closed at the end of the statement, so each call is in the file as
    // one JSON line before its reply is sent.
    std::ofstream(options_.call_log_file, std::ios::app) << line.dump() << '\n';
  }

  const Options options_;
  internal::PtyPair pty_;

  std::mutex noise_mutex_;
  std::mt19937 noise_;

  // Guards the scripts, the requests, state_ and the bootloader with its flag. Where locks nest,
  // line_mutex_ comes first, then mutex_, then outgoing_mutex_; the opposite order could deadlock.
  mutable std::mutex mutex_;
  mutable std::condition_variable requests_changed_;
  std::map<std::pair<std::uint8_t, std::uint8_t>, Answer> standing_;
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::deque<Answer>> once_;
  std::vector<Request> requests_;
  BoardState state_;
  // The callback relies on mutex_ being held, as it is around Feed.
  internal::Bootloader bootloader_{[this] { ApplicationStarts(); }};
  bool bootloader_was_active_ = false;
  std::condition_variable_any meters_changed_;

  // Held while a whole frame is written, so bytes of two frames never mix on the line.
  std::mutex line_mutex_;
  Clock::time_point line_free_ = Clock::now();

  std::mutex outgoing_mutex_;
  std::condition_variable_any outgoing_changed_;
  std::multimap<Clock::time_point, Bytes> outgoing_;

  wirebus::FrameScanner scanner_;  // only the reader uses it
  // Members are destroyed in reverse order, and a jthread joins when destroyed. The threads stand
  // after the data they use, so the reader ends first and the queue, the scanner and the terminal
  // outlive all of them.
  std::jthread periodic_;
  std::jthread meters_;
  std::jthread lines_;
  std::jthread writer_;
  std::stop_token reader_stop_;
  std::jthread reader_;
};

}  // namespace

basekit::Result<std::unique_ptr<SimBoard>> SimBoard::Start(const Options& options) {
  auto pty = internal::PtyPair::Open(options.baud);
  // No thread has been started at this point, so a failure leaves nothing to stop.
  if (!pty) return std::unexpected(pty.error());
  return std::make_unique<Board>(options, std::move(*pty));
}

Bytes Frame(std::uint8_t sender, std::uint8_t command, std::span<const std::uint8_t> payload) {
  return wirebus::composeMessageToSend(command, sender, payload);
}

Bytes MeterFrame(std::uint8_t command, std::span<const std::int8_t> readings) {
  Bytes payload(48, 0);
  // The payload has 48 bytes whatever is passed: missing readings stay 0 and extra ones are
  // dropped. The cast keeps the bits of a negative reading, so -20 goes out as 0xEC.
  for (std::size_t i = 0; i < readings.size() && i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(readings[i]);
  return Frame(wirebus::kDspSender, command, payload);
}

Bytes PinStateFrame(std::uint8_t sender, std::uint8_t pins) { return Frame(sender, 0xB5, Bytes{pins, 0}); }

Bytes ResetButtonFrame(std::uint8_t button, std::uint8_t seconds) {
  return Frame(wirebus::kMicroSender, 0xA8, Bytes{button, seconds, 0});
}

Bytes MachineReadyFrame() { return Frame(wirebus::kMicroSender, 0xAC, Bytes{0}); }

}  // namespace simboard
