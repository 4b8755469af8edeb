#include "boardbus/communicator.h"

#include <chrono>

#include "basekit/format.h"

namespace wirebus {

basekit::Result<void> Communicator::Init(std::string port, std::int64_t timeout_ms, int baud, basekit::Logger& log) {
  if (port.empty()) port = "/dev/ttyUSB0";
  if (timeout_ms == 0) timeout_ms = kDefaultTimeoutMs;
  auto bus = SetUpConnection(port, timeout_ms, baud, log);
  if (!bus) return basekit::Fail(basekit::Format("error on communicator init : %s", bus.error()));
  conn_ = std::move(*bus);
  return {};
}

basekit::Result<void> Communicator::Close() {
  if (!conn_) return {};
  if (auto closed = conn_->Close(); !closed) {
    return basekit::Fail(basekit::Format("error closing connection : %s", closed.error()));
  }
  return {};
}

basekit::Result<bool> Communicator::GetMachReady(int seconds) {
  Subscription<Bytes> ready = conn_->getMachReady();
  if (ready.ReceiveFor(std::chrono::seconds(seconds))) return true;
  return basekit::Fail(basekit::Format("restart timeout [ timeout %d seconds ] ", seconds));
}

Subscription<AutosendSingleFrame> Communicator::GetAutoreadData() { return conn_->getAutoReadData(); }
Subscription<Bytes> Communicator::GetAutoreadPinState() { return conn_->getPinStateAutosend(); }
Subscription<Bytes> Communicator::GetResetButtonEventsInSecs() { return conn_->getResetButtonPushedSecs(); }

basekit::Result<Communicator> NewCommunicator(std::string port, std::int64_t timeout_ms, int baud,
                                              basekit::Logger& log) {
  Communicator communicator;
  if (auto init = communicator.Init(std::move(port), timeout_ms, baud, log); !init) {
    return basekit::Fail(basekit::Format("error on NewCommunicator() : %s ", init.error()));
  }
  return communicator;
}

}  // namespace wirebus
