#include "stack.h"

#include "internal_proto_btwarden.pb.h"
#include "progtest/channel.h"
#include "progtest/port.h"

namespace cloudlink::testing {

namespace {

using namespace std::chrono_literals;

std::string Local(int port) { return "127.0.0.1:" + std::to_string(port); }

}  // namespace

DeviceStack::DeviceStack(const progtest::TempFolder& folder)
    : folder_(folder), conf_(folder.PathOf("conf")), broker_port_(progtest::FreePort()) {
  (void)btwarden::AdapterStatus::descriptor();  // links the Bluetooth contract in, for the fake
  auto pki = cloudside::MakePki(folder_.PathOf("pki"), "vantrel-SN-1");
  if (!pki) {
    error_ = pki.error().Text();
    return;
  }
  pki_ = *pki;
  cloudside::DeviceGrant grant = cloudside::GrantOf(pki_);
  grant.broker_port = broker_port_;
  endpoint_ = std::make_unique<cloudside::BootstrapEndpoint>(pki_, grant);

  folder_.Put("conf/amplifier.json", R"({"serial":"SN-1","platform":"imx8","hostname":"amp","model":"M4","out-channels":4})");
  folder_.Put("conf/dsp.json", R"({"programmed":true,"onboard-file-name":"SIMAMP-4","onboard-version":"1.2",)"
                               R"("programming-date":"2026-01-01"})");
  folder_.Put("conf/micro.json", R"({"onboard-version":"3.4","programming-date":"2025-12-01"})");
  folder_.Put("conf/bluetooth.json", R"({"alias":"Amp"})");
  folder_.Put("conf/security.json", R"({"softLock":false})");
  folder_.Put("conf/device-presets.json", "{}");
  folder_.Put("conf/groups.json", "[]");
  folder_.Put("conf/output-configuration.json", R"({"CHL001":{"preset":"NONE"}})");
  folder_.Put("conf/wifi.json", R"({"ap-name":"Amp"})");
  folder_.Put("conf/ethernet.json", R"({"method":"dhcp"})");
  folder_.Put("conf/mqtt.json", R"({"apibaseurl":")" + endpoint_->BaseUrl() +
                                    R"(","bootstrapendpoint":"api/device/v1/bootstrap","heartbeat":false,)"
                                    R"("heartbeatinterval":30,"reboot-in-progress":false,"reportinterval":3600,)"
                                    R"("startupdelay":5,"update-in-progress":false,)"
                                    R"("website":"https://portal.example.com"})");

  const int hub = progtest::FreePort();
  hub_address_ = Local(hub);
  hub_ = Run("confhub", CONFHUB_BINARY,
             {"-http", std::to_string(hub), "-conf", conf_, "-blob", folder_.PathOf("blob"), "-composite",
              folder_.PathOf("configuration.json")},
             {}, hub);
  if (!hub_) return;
  const int dsp = progtest::FreePort(), player = progtest::FreePort(), upkeeper = progtest::FreePort(),
            netwarden = progtest::FreePort();
  dsp_address_ = Local(dsp);
  peers_ = Run("simpeers", SIMPEERS_BINARY,
               {"-dsp", std::to_string(dsp), "-tuneplay", std::to_string(player), "-healthdoc",
                std::to_string(progtest::FreePort()), "-upkeeper", std::to_string(upkeeper), "-buttons",
                std::to_string(progtest::FreePort()), "-netwarden", std::to_string(netwarden), "-notification",
                hub_address_},
               {}, netwarden);
  if (!peers_) return;
  const int labels = progtest::FreePort();
  labelsmith_ = Run("labelsmith", LABELSMITH_BINARY,
                    {"-http", std::to_string(labels), "-labels", folder_.PathOf("conf/labels.json"), "-dsp",
                     folder_.PathOf("conf/dsp.json"), "-defaults", VANTREL_SOURCE_DIR "/labelsmith/defaults"},
                    {{"TUNEPLAY_GRPC_SERVER_URL", Local(player)}}, labels);
  if (!labelsmith_) return;
  const int presets = progtest::FreePort();
  presetvault_ = Run("presetvault", PRESETVAULT_BINARY,
                     {"-http", std::to_string(presets), "-conf", folder_.PathOf("conf/device-presets.json"), "-presets",
                      folder_.PathOf("presets"), "-backup", folder_.PathOf("backup")},
                     {{"DSP_GRPC_SERVER_URL", dsp_address_},
                      {"NETKEEPER_GRPC_SERVER_URL", "127.0.0.1:1"},
                      {"BLUETOOTH_GRPC_SERVER_URL", bluetooth_.Address()},
                      {"TUNEPLAY_GRPC_SERVER_URL", Local(player)},
                      {"LABELSMITH_GRPC_SERVER_URL", Local(labels)},
                      {"NOTIFICATION_GRPC_SERVER_URL", hub_address_}},
                     presets);
  if (!presetvault_) return;
  peers_env_ = {{"DSP_GRPC_SERVER_URL", dsp_address_},
                {"NOTIFICATION_GRPC_SERVER_URL", hub_address_},
                {"TUNEPLAY_GRPC_SERVER_URL", Local(player)},
                {"BLUETOOTH_GRPC_SERVER_URL", bluetooth_.Address()},
                {"NETWARDEN_GRPC_SERVER_URL", Local(netwarden)},
                {"NETKEEPER_GRPC_SERVER_URL", "127.0.0.1:1"},
                {"UPKEEPER_GRPC_SERVER_URL", Local(upkeeper)},
                {"DEVICEPRESET_GRPC_SERVER_URL", Local(presets)},
                {"LABELSMITH_GRPC_SERVER_URL", Local(labels)}};
}

DeviceStack::~DeviceStack() = default;

std::unique_ptr<progtest::Program> DeviceStack::Run(const std::string& name, const std::string& binary,
                                                    const std::vector<std::string>& args,
                                                    const progtest::Program::Env& env, int port) {
  auto program = std::make_unique<progtest::Program>(binary, args, progtest::OneLog(folder_.PathOf(name + ".log")), env);
  if (!program->Started()) {
    error_ = name + ": " + program->StartError();
    return nullptr;
  }
  if (!progtest::WaitForPort(port, 30s)) {
    error_ = name + " does not serve: " + program->Err();
    return nullptr;
  }
  return program;
}

bool DeviceStack::StartBroker() {
  broker_ = std::make_unique<cloudside::Broker>(pki_, broker_port_);
  if (!broker_->StartError().empty()) {
    error_ = "broker: " + broker_->StartError();
    return false;
  }
  shadow_ = std::make_unique<cloudside::ShadowService>(pki_, broker_port_);
  if (!shadow_->WaitReady()) {
    error_ = "the shadow service did not subscribe";
    return false;
  }
  return true;
}

bool DeviceStack::StartCloudlink(bool verbose) {
  const int port = progtest::FreePort();
  std::vector<std::string> args = {"-http", std::to_string(port), "-conf", conf_, "-trust", pki_.ca, "-bootstrap-cert",
                                   pki_.bootstrap.certificate, "-bootstrap-key", pki_.bootstrap.key,
                                   "-telemetry-file", folder_.PathOf("telemetry.json")};
  if (verbose) args.insert(args.begin(), "-verbose");
  cloudlink_ = Run("cloudlink", CLOUDLINK_BINARY, args, peers_env_, port);
  if (!cloudlink_) return false;
  channel_ = progtest::Connect(port, 30s);
  if (!channel_) error_ = "cloudlink does not answer: " + cloudlink_->Err();
  return channel_ != nullptr;
}

}  // namespace cloudlink::testing
