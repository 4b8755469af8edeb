#include <grpcpp/grpcpp.h>

#include "basekit/logger.h"
#include "internal_proto_btwarden.grpc.pb.h"
#include "rpc/call.h"
#include "rpc/dial.h"
#include "src/deadline.h"
#include "src/services.h"

namespace oscbridge {

using Stub = btwarden::BTWarden::Stub;

struct BluetoothService::Stubs {
  std::unique_ptr<Stub> bluetooth;
};

BluetoothService::BluetoothService(const std::string& address, basekit::Logger& log)
    : stubs_(std::make_unique<Stubs>(Stubs{btwarden::BTWarden::NewStub(rpc::Dial(address))})) {
  log.Info("Built new Bluetooth service");
}

BluetoothService::~BluetoothService() = default;

basekit::Result<void> BluetoothService::SetAlias(const std::string& alias) {
  btwarden::SetAliasRequest request;
  request.set_alias(alias);
  return rpc::Outcome(rpc::Call(*stubs_->bluetooth, &Stub::SetAlias, request, OperationDeadline()));
}

basekit::Result<void> BluetoothService::SetPower(bool on) {
  return rpc::Outcome(rpc::Call(*stubs_->bluetooth, on ? &Stub::PowerOn : &Stub::PowerOff, btwarden::EmptyRequest(),
                                OperationDeadline()));
}

basekit::Result<void> BluetoothService::SetDiscoverable(bool on) {
  return rpc::Outcome(rpc::Call(*stubs_->bluetooth, on ? &Stub::DiscoverableOn : &Stub::DiscoverableOff,
                                btwarden::EmptyRequest(), OperationDeadline()));
}

basekit::Result<void> BluetoothService::ClearCache() {
  return rpc::Outcome(rpc::Call(*stubs_->bluetooth, &Stub::RemoveAllDevices, btwarden::EmptyRequest(), OperationDeadline()));
}

}  // namespace oscbridge
