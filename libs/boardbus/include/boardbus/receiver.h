#pragma once
// The receiver task of one open transport: reads the serial line, finds the frames in it and hands
// each on. An answer goes to the request waiting for it; a message the boards send on their own
// goes to the subscriptions of its kind.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "basekit/channel.h"
#include "basekit/logger.h"
#include "boardbus/frame.h"
#include "boardbus/frame_scanner.h"
#include "boardbus/serial_port.h"
#include "boardbus/subscription.h"

namespace wirebus {

class SerialReceiver {
 public:
  // Discards whatever waits on the line, then starts the task on the open port. The port's owner
  // closes it after SetStop.
  SerialReceiver(SerialPort& port, basekit::Logger& log);
  ~SerialReceiver();
  SerialReceiver(const SerialReceiver&) = delete;
  SerialReceiver& operator=(const SerialReceiver&) = delete;

  bool IsRunning() const { return !stop_.load(); }
  // Ends the task and returns once it has ended: it reads the port no more, and a request still
  // waiting for its answer gets a closed queue.
  void SetStop();

  // The next answer with this command byte from the device at this address (or from a sender that
  // is neither board, which the reply reader refuses) is put on the returned queue; every other
  // answer is dropped. One request waits at a time.
  std::shared_ptr<basekit::Channel<Bytes>> ExpectAnswer(std::uint8_t command, std::uint8_t address);
  void StopExpecting();

  const std::shared_ptr<RelayHub>& Relays() const { return relays_; }

 private:
  struct Expected {
    std::uint8_t command;
    std::uint8_t sender;
    std::shared_ptr<basekit::Channel<Bytes>> queue;
  };

  void receiverRoutine(std::stop_token stop);
  void Route(Bytes frame);
  void RouteAnswer(Bytes frame);
  void LogDropped(const DroppedFrame& dropped);

  SerialPort& port_;
  basekit::Logger& log_;
  std::atomic<bool> stop_{false};
  std::shared_ptr<RelayHub> relays_ = std::make_shared<RelayHub>();
  std::mutex expected_mutex_;
  std::optional<Expected> expected_;
  bool ended_ = false;
  FrameScanner scanner_;
  std::jthread task_;
};

}  // namespace wirebus
