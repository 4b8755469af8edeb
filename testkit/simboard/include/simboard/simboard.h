#pragma once
// A simulated board on a pseudo-terminal: the microcontroller and the DSP as the board bus sees
// them. It answers requests as scripted, breaks answers on purpose, sends meters and other
// messages of its own, and logs every request it receives.
//
//   auto board = simboard::SimBoard::Start({});                    // pacing at 115200 baud
//   board->Script(0x80, 0x80, simboard::Answer::Data({1, 4, 10})); // the micro's version
//   board->ScriptOnce(0x88, 0x94, simboard::Answer::Result(0).With(simboard::Fault::kBadChecksum));
//   auto bus = wirebus::SetUpConnection(board->Path(), 500, 115200, log);
//   ASSERT_TRUE(board->WaitForRequests(1, 2s));                  // no sleeps
//
// The line is paced: bytes move no faster than ten bit times each at the board's speed, read from
// the client's own settings of the line; a client at another speed reads and sends noise.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "simboard/state.h"

namespace simboard {

enum class Fault {
  kNone,
  kNoAnswer,
  kBadChecksum,
  kLengthZero,    // the length field says 0
  kLengthOne,     // the length field says 1
  kLengthMax,     // the length field says 65535
  kNoEndByte,
  kTruncated,     // only the first half of the frame
  kNoiseBefore,   // random bytes before the frame
  kNoiseInside,   // random bytes in the middle of the frame
  kWrongSender,   // the other board's sender byte
  kOtherCommand,  // the answer of another command
  kDuplicate,     // the answer twice
};

// What the board answers to one request.
struct Answer {
  enum class Shape { kResult, kData, kRaw, kDevice };
  Shape shape = Shape::kResult;
  std::uint8_t result = 0;  // kResult: the result code
  Bytes data;               // kData: the data bytes; kRaw: the bytes sent as they are
  std::uint8_t status = 0;  // kData: the status byte after the data
  std::chrono::milliseconds delay{0};
  Fault fault = Fault::kNone;

  static Answer Result(std::uint8_t code) { return {Shape::kResult, code, {}, 0, {}, Fault::kNone}; }
  static Answer Data(Bytes data, std::uint8_t status = 0) { return {Shape::kData, 0, std::move(data), status, {}, Fault::kNone}; }
  static Answer Raw(Bytes bytes) { return {Shape::kRaw, 0, std::move(bytes), 0, {}, Fault::kNone}; }
  // What the simulated device answers, so that a fault or a delay can be put on top of it.
  static Answer Device() { return {Shape::kDevice, 0, {}, 0, {}, Fault::kNone}; }
  Answer After(std::chrono::milliseconds wait) const {
    Answer copy = *this;
    copy.delay = wait;
    return copy;
  }
  Answer With(Fault broken) const {
    Answer copy = *this;
    copy.fault = broken;
    return copy;
  }
};

// One request as the board read it.
struct Request {
  std::uint8_t address = 0;
  std::uint8_t command = 0;
  Bytes payload;
  bool checksum_ok = true;
};

struct Options {
  int baud = 115200;
  bool pacing = true;
  std::uint32_t seed = 1;          // of the noise
  std::string call_log_file = {};  // one JSON line per request, when set
  // Where the board's BOOT0 and reset lines are (sysfs below this root, pins by the platform's
  // device-tree model); empty: no lines are watched. A reset line going from 0 to 1 restarts the
  // microcontroller: into its bootloader when BOOT0 reads 1, else into the application.
  std::string system_root = {};
};

class SimBoard {
 public:
  static basekit::Result<std::unique_ptr<SimBoard>> Start(const Options& options);
  virtual ~SimBoard() = default;

  // The client's end of the line, "/dev/pts/N".
  virtual const std::string& Path() const = 0;
  // The speed the client has set on its end of the line.
  virtual int ClientBaud() const = 0;

  // The standing answer of a command of the board at `address` (0x80 micro, 0x88 DSP); answers
  // scripted once go first, in order. An unscripted command is answered by the simulated device
  // from its state, a command it does not know with result 0xFF (not supported), a request with a
  // bad checksum with result 0xFC.
  virtual void Script(std::uint8_t address, std::uint8_t command, Answer answer) = 0;
  virtual void ScriptOnce(std::uint8_t address, std::uint8_t command, Answer answer) = 0;
  virtual void ClearScripts() = 0;

  // Sends bytes of the board's own, paced like the answers.
  virtual void Send(Bytes bytes) = 0;
  // Sends the frame every `period` until StopPeriodic.
  virtual void SendEvery(Bytes frame, std::chrono::milliseconds period) = 0;
  virtual void StopPeriodic() = 0;

  // The devices' state, and changes to it (the meter levels, a block table, a restart delay ...).
  virtual BoardState State() const = 0;
  virtual void Edit(const std::function<void(BoardState&)>& change) = 0;

  virtual std::vector<Request> Requests() const = 0;
  // True once at least `count` requests arrived since the start or the last ClearRequests.
  virtual bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const = 0;
  virtual void ClearRequests() = 0;
};

// Frames of the board's own.
Bytes MeterFrame(std::uint8_t command, std::span<const std::int8_t> readings);  // 0xA2-0xA4, 48 readings
Bytes PinStateFrame(std::uint8_t sender, std::uint8_t pins);                    // 0xB5
Bytes ResetButtonFrame(std::uint8_t button, std::uint8_t seconds);              // 0xA8, a data reply
Bytes MachineReadyFrame();                                                      // 0xAC
// A frame from `sender` (0xC0 micro, 0xC8 DSP) with a correct checksum.
Bytes Frame(std::uint8_t sender, std::uint8_t command, std::span<const std::uint8_t> payload);

}  // namespace simboard
