#pragma once
// TuneplayClient: the preset service's wrapper of the media player. Every operation refreshes the
// connection first (connection.h).

#include <cstdint>
#include <memory>
#include <string>

#include "basekit/error.h"
#include "clients/connection.h"
#include "clients/defaulted.h"

namespace basekit {
class Logger;
}

namespace presetvault {

class TuneplayClient {
 public:
  TuneplayClient(std::string address, basekit::Logger& log);
  ~TuneplayClient();
  TuneplayClient(const TuneplayClient&) = delete;
  TuneplayClient& operator=(const TuneplayClient&) = delete;

  const std::string& Address() const { return connection_.Address(); }

  // The player's source mode ("USB", ...).
  basekit::Result<void> SetMode(const std::string& mode);
  // "USB" on failure.
  Defaulted<std::string> GetMode();
  basekit::Result<void> SetAutostart(bool on);
  basekit::Result<void> SetVolume(std::int32_t volume);

 private:
  struct Stubs;
  basekit::Logger& log_;
  RefreshingConnection<Stubs> connection_;
};

std::unique_ptr<TuneplayClient> NewTuneplayClient(std::string address, basekit::Logger& log);

}  // namespace presetvault
