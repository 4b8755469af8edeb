#pragma once
// BoardhalClient: powerwatch's connection to the hardware daemon (DSP and device functions). Every
// operation first refreshes the connection when it is not ready, so that a daemon that restarted is
// reached again. Tasks call it at the same time: a refresh swaps the connection under a lock, and a
// call in flight keeps the connection it started on until it ends.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "basekit/error.h"
#include "basekit/logger.h"
#include "src/standby.h"

namespace grpc {
class ClientContext;
class Status;
}  // namespace grpc

namespace powerwatch {

class BoardhalClient {
 public:
  // Dials `address` without waiting; the daemon may come later.
  BoardhalClient(std::string address, basekit::Logger& log);
  ~BoardhalClient();
  BoardhalClient(const BoardhalClient&) = delete;
  BoardhalClient& operator=(const BoardhalClient&) = delete;

  const std::string& Address() const { return address_; }

  // When the connection is not ready, dials a new one to the same address and drops the old one.
  void RefreshConnection();

  // Starts (stops) the autosend readings of a table and channel; Parameter1 carries p1, Parameter2 p2.
  basekit::Result<void> StartAutosend(const std::string& p1, const std::string& p2);
  basekit::Result<void> StopAutosend(const std::string& p1, const std::string& p2);
  // The number of amplifier channels; 4 when the daemon cannot tell.
  int GetNumberOfChannels();
  // The module's power as the daemon reads it.
  basekit::Result<bool> GetAmplifierPowerStatus();
  // Switches the module on (true) or to standby (false); the reply's power state.
  basekit::Result<bool> SetAmplifierPowerStatus(bool on);

  // Opens the autosend stream on `context` (no refresh) and hands every reading to `on_reading` until
  // the stream ends. Gives the stream's final status; *readings counts what arrived. Called by one
  // task only, which destroys `context` before it calls again.
  grpc::Status ReadAutosend(grpc::ClientContext* context, const std::function<void(AutosendReading)>& on_reading,
                            std::size_t* readings);

 private:
  struct Connection;
  std::shared_ptr<const Connection> Current();
  std::shared_ptr<const Connection> Refreshed();

  const std::string address_;
  basekit::Logger& log_;
  std::mutex refresh_mutex_;  // one refresh at a time, so that two tasks do not both redial
  std::mutex mutex_;          // guards connection_
  std::shared_ptr<const Connection> connection_;
  std::shared_ptr<const Connection> streaming_;  // the autosend stream's, kept until the next opening
};

}  // namespace powerwatch
