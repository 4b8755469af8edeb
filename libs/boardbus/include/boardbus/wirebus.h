#pragma once
// The transport: one serial device, one request outstanding at a time, its answer awaited for a
// time-out, and the messages the boards send on their own handed to subscriptions.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "basekit/error.h"
#include "basekit/logger.h"
#include "boardbus/frame.h"
#include "boardbus/receiver.h"
#include "boardbus/serial_port.h"
#include "boardbus/subscription.h"
#include "boardbus/unsolicited.h"

namespace wirebus {

inline constexpr std::int64_t kDefaultTimeoutMs = 500;

// What the command set and the facades need of a transport; tests put their own in its place.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual basekit::Result<void> Close() = 0;
  // The parsed reply, or a failure with its one-byte code where there is one.
  virtual Reply Send(std::uint8_t command, std::uint8_t address, std::span<const std::uint8_t> payload) = 0;
  virtual Subscription<AutosendSingleFrame> getAutoReadData() = 0;
  virtual Subscription<Bytes> getMachReady() = 0;            // the whole frame
  virtual Subscription<Bytes> getPinStateAutosend() = 0;     // four values, 0 or 1
  virtual Subscription<Bytes> getResetButtonPushedSecs() = 0;  // button number, seconds held
};

class Wirebus final : public Connection {
 public:
  Wirebus(SerialPort port, std::int64_t timeout_ms, basekit::Logger& log);
  ~Wirebus() override;

  basekit::Result<void> Close() override;
  Reply Send(std::uint8_t command, std::uint8_t address, std::span<const std::uint8_t> payload) override;
  // Up to `count` attempts; a write failure, a time-out or a checksum error moves on to the next, a
  // reply (even a device error) ends them.
  Reply SendWithRetry(std::uint8_t command, std::uint8_t address, std::span<const std::uint8_t> payload,
                      unsigned count);

  Subscription<AutosendSingleFrame> getAutoReadData() override;
  Subscription<Bytes> getMachReady() override;
  Subscription<Bytes> getPinStateAutosend() override;
  Subscription<Bytes> getResetButtonPushedSecs() override;

  std::int64_t TimeOut() const { return timeout_ms_; }

 private:
  enum class Attempt { kReply, kWriteFailed, kNoAnswer, kBadChecksum };
  // One write and wait under the lock; `reply` holds the answer or the failure.
  Attempt Exchange(std::uint8_t command, std::uint8_t address, const Bytes& frame, Reply& reply);

  SerialPort port_;
  const std::int64_t timeout_ms_;
  basekit::Logger& log_;
  std::mutex locker_;  // one write-and-wait at a time
  std::atomic<bool> closed_{false};
  SerialReceiver rcv_;
};

// The process-wide line speed, 115200 at start; a non-zero rate given to openSerialPort replaces it.
int DefaultBaud();

basekit::Result<SerialPort> openSerialPort(const std::string& name, int baud, Parity parity = Parity::kNone);

// Opens the port and starts its receiver; a time-out of 0 waits 500 ms for each answer.
basekit::Result<std::unique_ptr<Wirebus>> SetUpConnection(const std::string& port, std::int64_t timeout_ms, int baud,
                                                          basekit::Logger& log);

}  // namespace wirebus
