#pragma once
// What the cloud session's parts share: the clients of the other daemons and the report's errors.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "basekit/error.h"
#include "clients/boardhal_client.h"
#include "clients/service_clients.h"
#include "network/network_client.h"

namespace basekit {
class Clock;
class Logger;
}  // namespace basekit

namespace cloudlink {

class SectionReaders;
class SettingsHandler;

// The errors of a desired-state application, by the key of the field they concern; a key held with
// no error counts as applied.
using ReportErrors = std::map<std::string, std::optional<basekit::Error>>;

// The clients of the other daemons, made once in this order; a client that could not be made is
// absent (the network client is required).
struct CloudServices {
  std::unique_ptr<BoardhalClient> boardhal;
  std::unique_ptr<NotificatorClient> notificator;
  std::unique_ptr<TuneplayClient> tuneplay;
  std::unique_ptr<BTWardenClient> btwarden;
  std::optional<NetworkClient> network;
  std::unique_ptr<UpkeeperClient> upkeeper;
  std::unique_ptr<DevicePresetClient> device_preset;
  std::unique_ptr<LabelsmithClient> labelsmith;
};

// The clients at their addresses (rpc::Address: the fixed ones, or <KEY>_GRPC_SERVER_URL), in this
// order. Ends the process when the platform or the network client cannot be had, as the start-up
// does for its own fatal errors.
CloudServices MakeCloudServices(SettingsHandler& settings, SectionReaders& readers, basekit::Logger& log,
                                basekit::Clock& clock, const std::string& reboot_program);

// Builds the state report and publishes it (on the session's Publish).
class StateReporter {
 public:
  virtual ~StateReporter() = default;
  virtual void SendStateReport(bool diff, const ReportErrors& errors) = 0;
};

}  // namespace cloudlink
