/*
 * Passes settings to the Bluetooth manager and reads its alias, with one gRPC call per operation
 * on a stub taken from connection_.Refreshed(). The two alias methods log their own failures. The
 * on/off settings and the password only return the error through Outcome, so reporting it is up to
 * the caller.
 */
#include "clients/btwarden_client.h"

#include <grpcpp/grpcpp.h>

#include "basekit/logger.h"
#include "clients/call.h"
#include "internal_proto_btwarden.grpc.pb.h"

namespace presetvault {

namespace pb = ::btwarden;
using BluetoothStub = pb::BTWarden::Stub;

struct BtwardenClient::Stubs {
  explicit Stubs(std::shared_ptr<grpc::Channel> over)
      : channel(std::move(over)), bluetooth(pb::BTWarden::NewStub(channel)) {}
  // Declared before the stub, which is made from it once `over` has been moved from.
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<pb::BTWarden::Stub> bluetooth;
};

namespace {

// Wraps a bool in the message type that the four on/off calls share.
pb::Boolean Flag(bool on) {
  pb::Boolean flag;
  flag.set_value(on);
  return flag;
}

}  // namespace

// The Bluetooth manager's refresh line is a warning, the others' an info line.
BtwardenClient::BtwardenClient(std::string address, basekit::Logger& log)
    : log_(log), connection_(std::move(address), basekit::LogLevel::kWarning, log) {}

// Placed here because Stubs is complete only in this file.
BtwardenClient::~BtwardenClient() = default;

basekit::Result<void> BtwardenClient::SetAlias(const std::string& alias) {
  pb::SetAliasRequest request;
  request.set_alias(alias);
  auto reply = Call(*connection_.Refreshed()->bluetooth, &BluetoothStub::SetAlias, request);
  if (!reply) log_.Error("Cannot set bluetooth alias %s : %+v", alias, reply.error());
  return Outcome(reply);
}

// Asks for the whole adapter status and keeps just the alias. An alias that really is empty looks
// like the fallback, so check the error.
Defaulted<std::string> BtwardenClient::GetAlias() {
  auto reply = Call(*connection_.Refreshed()->bluetooth, &BluetoothStub::GetAdapterStatus, pb::EmptyRequest());
  if (!reply) {
    log_.Error("Cannot get bluetooth adapter status : %+v", reply.error());
    return {"", reply.error()};
  }
  return {reply->alias()};
}

basekit::Result<void> BtwardenClient::SetPowerOnBoot(bool on) {
  return Outcome(Call(*connection_.Refreshed()->bluetooth, &BluetoothStub::SetPowerOnBoot, Flag(on)));
}

basekit::Result<void> BtwardenClient::SetDiscoverableOnBoot(bool on) {
  return Outcome(Call(*connection_.Refreshed()->bluetooth, &BluetoothStub::SetDiscoverableOnBoot, Flag(on)));
}

basekit::Result<void> BtwardenClient::SetAlwaysDiscoverable(bool on) {
  return Outcome(Call(*connection_.Refreshed()->bluetooth, &BluetoothStub::SetAlwaysDiscoverable, Flag(on)));
}

basekit::Result<void> BtwardenClient::SetSecurePairing(bool on) {
  return Outcome(Call(*connection_.Refreshed()->bluetooth, &BluetoothStub::SetSecurePairing, Flag(on)));
}

// If a log line is ever added for a failure, it must leave the value out; the one in SetAlias
// prints its argument.
basekit::Result<void> BtwardenClient::SetPassword(const std::string& password) {
  pb::StringMsg request;
  request.set_value(password);
  return Outcome(Call(*connection_.Refreshed()->bluetooth, &BluetoothStub::SetPassword, request));
}

// The client keeps a reference to the logger, so the logger must outlive it.
std::unique_ptr<BtwardenClient> NewBtwardenClient(std::string address, basekit::Logger& log) {
  auto client = std::make_unique<BtwardenClient>(std::move(address), log);
  log.Info("Built new BTWarden client");
  return client;
}

}  // namespace presetvault
