#pragma once
// The device around a connected cloudlink, for the stack test and the benchmark: the built daemons it
// reads (confhub, simpeers with simhal and the stand-ins, presetvault, labelsmith) on free loopback
// ports over one configuration folder, a fake Bluetooth manager, the cloud's stand-in (bootstrap
// endpoint, broker over TLS, shadow service), and the built cloudlink itself.

#include <grpcpp/channel.h>

#include <memory>
#include <string>

#include "cloudside/bootstrap_endpoint.h"
#include "cloudside/broker.h"
#include "cloudside/pki.h"
#include "cloudside/shadow_service.h"
#include "fakegrpc/fake_server.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace cloudlink::testing {

class DeviceStack {
 public:
  static constexpr const char* kPrefix = "devices/vantrel-SN-1/shadow";

  // Writes the section files and mqtt.json in `folder` and starts the daemons; the broker and
  // cloudlink wait for their own calls.
  explicit DeviceStack(const progtest::TempFolder& folder);
  ~DeviceStack();

  // Why the last start failed; empty while everything started serves.
  const std::string& Error() const { return error_; }

  // The broker on the port the bootstrap hands out, and the shadow service once subscribed.
  bool StartBroker();
  // cloudlink on a free port (logging at debug with `verbose`), serving its contract; it bootstraps
  // by itself.
  bool StartCloudlink(bool verbose = true);

  cloudside::BootstrapEndpoint& endpoint() { return *endpoint_; }
  cloudside::Broker& broker() { return *broker_; }
  cloudside::ShadowService& shadow() { return *shadow_; }
  progtest::Program& cloudlink() { return *cloudlink_; }
  std::shared_ptr<grpc::Channel> CloudlinkChannel() const { return channel_; }

  int BrokerPort() const { return broker_port_; }
  const std::string& HubAddress() const { return hub_address_; }
  const std::string& DspAddress() const { return dsp_address_; }
  const std::string& ConfigurationFolder() const { return conf_; }
  // <KEY>_GRPC_SERVER_URL of every daemon cloudlink calls.
  const progtest::Program::Env& PeerAddresses() const { return peers_env_; }

 private:
  std::unique_ptr<progtest::Program> Run(const std::string& name, const std::string& binary,
                                         const std::vector<std::string>& args, const progtest::Program::Env& env,
                                         int port);
  const progtest::TempFolder& folder_;
  const std::string conf_;
  std::string error_;
  cloudside::Pki pki_;
  const int broker_port_;
  std::unique_ptr<cloudside::BootstrapEndpoint> endpoint_;
  std::unique_ptr<cloudside::Broker> broker_;
  std::unique_ptr<cloudside::ShadowService> shadow_;
  fakegrpc::FakeServer bluetooth_;  // every call answers an empty reply
  std::unique_ptr<progtest::Program> hub_, peers_, labelsmith_, presetvault_, cloudlink_;
  std::string hub_address_, dsp_address_;
  progtest::Program::Env peers_env_;
  std::shared_ptr<grpc::Channel> channel_;
};

}  // namespace cloudlink::testing
