#include "basekit/logger.h"
#include "rpc/dial.h"
#include "server/server_state.h"

namespace presetvault {
namespace {

// The peer's address: its fixed one, or <KEY>_GRPC_SERVER_URL. Only a key outside the table fails,
// which is a fault of this program, reported as the client that cannot be made.
std::string AddressOf(const char* key, const char* name, basekit::Logger& log) {
  auto address = rpc::Address(key);
  if (!address) {
    log.Error("Cannot create %s client : %+v", name, address.error());
    log.Fatal("Cannot create %s client : %+v", name, address.error());
  }
  return *address;
}

}  // namespace

Clients DialClients(const std::string& program, basekit::Logger& log) {
  Clients clients;
  clients.netkeeper = NewNetkeeperClient(AddressOf(kNetkeeperKey, "Netkeeper", log), log);
  clients.boardhal = NewBoardhalClient(AddressOf(kBoardhalKey, "Boardhal", log), log);
  clients.bluetooth = NewBtwardenClient(AddressOf(kBluetoothKey, "Bluetooth", log), log);
  clients.tuneplay = NewTuneplayClient(AddressOf(kTuneplayKey, "Tuneplay", log), log);
  clients.labelsmith = NewLabelsmithClient(AddressOf(kLabelsmithKey, "Labelsmith", log), log);
  clients.notificator = NewNotificatorClient(AddressOf(kNotificatorKey, "Notificator", log), program, log);
  return clients;
}

}  // namespace presetvault
