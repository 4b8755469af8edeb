/*
 * Carries requests and answers over a serial port. SetUpConnection opens the port and gives it to
 * a Wirebus, whose receiver rcv_ reads from it. Send and SendWithRetry compose a frame and pass it
 * to Exchange, which holds locker_ from the closed_ check until the wait for the answer ends, so
 * requests go out one at a time. Unsolicited frames take another path: the subscription methods
 * attach a converter to the receiver's relays without taking locker_. Close raises closed_ and
 * stops the receiver before it waits for locker_.
 */
#include "boardbus/wirebus.h"

#include <atomic>

#include "basekit/format.h"
#include "boardbus/errors.h"

namespace wirebus {
namespace {

// Shared by the whole process: a non-zero speed given to one open becomes the speed of later opens
// that pass 0. After an open at 9600, an open with 0 uses 9600, not 115200.
std::atomic<int> default_baud{115200};

}  // namespace

int DefaultBaud() { return default_baud.load(); }

basekit::Result<SerialPort> openSerialPort(const std::string& name, int baud, Parity parity) {
  if (name.empty()) {
    return basekit::Fail(basekit::Format("error opening serial connection : invalid port name %q", name));
  }
  // Stored before the port is opened, so the new default stays even if the open then fails.
  if (baud != 0) default_baud.store(baud);
  // The log is the caller's: SetUpConnection tells the speed.
  auto port = SerialPort::Open(name, {.baud = DefaultBaud(), .parity = parity});
  if (!port) return basekit::Fail(basekit::Format("error opening serial connection  : %s", port.error()));
  return port;
}

basekit::Result<std::unique_ptr<Wirebus>> SetUpConnection(const std::string& port, std::int64_t timeout_ms, int baud,
                                                          basekit::Logger& log) {
  log.Debug("opening wirebus connection on port %s with timeout %d ms ... ", port, timeout_ms);
  auto serial = openSerialPort(port, baud);
  if (!serial) return basekit::Fail(basekit::Format("error on open port : %s ", serial.error()));
  log.Debug("serial port velocity %d Baud", DefaultBaud());
  // A timeout of 0 selects kDefaultTimeoutMs; other values pass through as they are.
  auto bus = std::make_unique<Wirebus>(std::move(*serial), timeout_ms == 0 ? kDefaultTimeoutMs : timeout_ms, log);
  log.Debug("... wirebus connection opened succesfully!");
  return bus;
}

Wirebus::Wirebus(SerialPort port, std::int64_t timeout_ms, basekit::Logger& log)
    : port_(std::move(port)), timeout_ms_(timeout_ms), log_(log), rcv_(port_, log) {}

Wirebus::~Wirebus() { (void)Close(); }

basekit::Result<void> Wirebus::Close() {
  // The flag goes up before the lock is taken, so a request that gets locker_ after Close finds it
  // set and does not write to a closed port.
  closed_.store(true);
  rcv_.SetStop();
  // Once no request writes any more, the port can go; the next transport on the device then gets
  // every byte, none taken by this one's reader.
  std::lock_guard lock(locker_);
  // A failed close is logged and not returned, so callers see success either way.
  if (auto closed = port_.Close(); !closed) log_.Error("error closing port : %+v", closed.error());
  return {};
}

// Fills reply on every path; the returned Attempt tells SendWithRetry whether the board answered,
// which the Reply alone does not show.
Wirebus::Attempt Wirebus::Exchange(std::uint8_t command, std::uint8_t address, const Bytes& frame, Reply& reply) {
  std::unique_lock lock(locker_);
  if (closed_.load()) {
    reply = Reply::Failure({}, "error : connection closed");
    return Attempt::kWriteFailed;
  }
  // Registered before the write, so that even an immediate answer finds someone expecting it.
  auto answer = rcv_.ExpectAnswer(command, address);
  auto written = port_.Write(frame);
  // A partial write counts as a failure, and the expectation is withdrawn before the lock is
  // released.
  if (!written || *written != frame.size()) {
    rcv_.StopExpecting();
    reply = written ? Reply::Failure({}, basekit::Format("error : sent only %d bytes on %d bytes", *written, frame.size()))
                    : Reply::Failure({}, written.error());
    return Attempt::kWriteFailed;
  }
  auto got = answer->ReceiveFor(std::chrono::milliseconds(timeout_ms_));
  rcv_.StopExpecting();
  // The expectation is gone by now, so the next request may start while this answer is checked and
  // parsed.
  lock.unlock();
  if (!got && got.error() == basekit::ChannelError::kClosed) {
    reply = Reply::Failure({}, "error : connection closed");
    return Attempt::kWriteFailed;
  }
  if (!got) {
    reply = Reply::Failure({WIREBUS_CMDTOUT_ERR}, basekit::Format("response timeout [ timeout %d ms ] ", timeout_ms_));
    log_.Debug("error receiving response - data : %+v , err : %+v", reply.data, *reply.error);
    return Attempt::kNoAnswer;
  }
  if (!ChecksumMatches(*got)) {
    // The checksum is the next to last byte: in an 8-byte frame it is byte 6, compared with the
    // sum calculated over bytes 0 to 5.
    const std::uint8_t calculated = calcChksum(std::span(*got).first(got->size() - 2));
    reply = Reply::Failure({}, basekit::Format(" invalid message received %+v , checksum error ( calculated = %d , "
                                               "received = %d )",
                                               *got, calculated, (*got)[got->size() - 2]));
    return Attempt::kBadChecksum;
  }
  reply = parseResponse(*got);
  return Attempt::kReply;
}

Reply Wirebus::Send(std::uint8_t command, std::uint8_t address, std::span<const std::uint8_t> payload) {
  const Bytes frame = composeMessageToSend(command, address, payload);
  Reply reply;
  Exchange(command, address, frame, reply);
  return reply;
}

Reply Wirebus::SendWithRetry(std::uint8_t command, std::uint8_t address, std::span<const std::uint8_t> payload,
                             unsigned count) {
  const Bytes frame = composeMessageToSend(command, address, payload);
  for (unsigned attempt = 0; attempt < count; ++attempt) {
    Reply reply;
    // An error code sent by the board is still kReply and ends the loop; failed writes, timeouts
    // and bad checksums are tried again. With count 0 nothing is sent.
    if (Exchange(command, address, frame, reply) == Attempt::kReply) return reply;
  }
  return Reply::Failure({}, basekit::Format("max retry attempt reached (%d)", count));
}

Subscription<AutosendSingleFrame> Wirebus::getAutoReadData() {
  return Subscribe<AutosendSingleFrame>(rcv_.Relays(), Unsolicited::kMeters, [this](std::span<const std::uint8_t> f) {
    return std::optional(parseAutoReadData(f, log_));
  });
}

Subscription<Bytes> Wirebus::getMachReady() {
  return Subscribe<Bytes>(rcv_.Relays(), Unsolicited::kMachineReady,
                          [](std::span<const std::uint8_t> f) { return std::optional(Bytes(f.begin(), f.end())); });
}

Subscription<Bytes> Wirebus::getPinStateAutosend() {
  return Subscribe<Bytes>(rcv_.Relays(), Unsolicited::kPinState, [](std::span<const std::uint8_t> f) {
    auto pins = parseGpioState(f);
    return pins ? std::optional(Bytes(pins->begin(), pins->end())) : std::nullopt;
  });
}

Subscription<Bytes> Wirebus::getResetButtonPushedSecs() {
  return Subscribe<Bytes>(rcv_.Relays(), Unsolicited::kResetButton,
                          [this](std::span<const std::uint8_t> f) { return parseResetButton(f, log_); });
}

}  // namespace wirebus
