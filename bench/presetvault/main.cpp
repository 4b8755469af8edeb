// ApplyAllDevicePreset of a full preset, through the built presetvault against simhal in this process:
// the time of one apply and the calls it makes (to the HAL, and to every peer with the progress
// notifications), then as many plain GetValue calls made straight to simhal as the baseline, so that
// the apply's own cost shows as a ratio.
//   bench_presetvault [-runs 30] [-presetvault path]
// The other peers are the player's stand-in and a fake that answers netkeeper, btwarden, labelsmith
// and the notification service.

#include <grpcpp/grpcpp.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "basekit/files.h"
#include "basekit/logger.h"
#include "basekit/options.h"
#include "device-preset-service.grpc.pb.h"
#include "fakegrpc/fake_server.h"
#include "progtest/channel.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "service.grpc.pb.h"
#include "simhal/simhal.h"
#include "standins/tuneplay.h"

namespace {

namespace dp = devicepresetserviceproto;
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
  std::ranges::sort(values);
  return values.empty() ? 0 : values[values.size() / 2];
}

double Percentile(std::vector<double> values, double p) {
  std::ranges::sort(values);
  if (values.empty()) return 0;
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// The configuration folder of a four-channel amplifier with AES and FIR, four groups and labels.
bool WriteConfiguration(const std::string& conf) {
  std::filesystem::create_directories(conf);
  std::string groups = "[";
  for (int g = 0; g < 4; ++g) {
    if (g > 0) groups += ",";
    groups += R"({"Name":"g)" + std::to_string(g) + R"(","Type":)" + std::to_string(g % 2) +
              R"(,"Channels":[1,1,0,0,0,0,0,0],"Mute":[0,0,0,0,0,0,0,0],"Polarity":[0,0,0,0,0,0,0,0],)"
              R"("Filters":[[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],)"
              R"([0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0]],)"
              R"("FiltersParameters":[{},{},{},{},{},{},{},{}]})";
  }
  groups += "]";
  std::string outputs = "{";
  for (int c = 1; c <= 4; ++c)
    outputs += (c > 1 ? "," : "") + std::string(R"("CHL00)") + std::to_string(c) +
               R"(":{"preset":"NONE","guid":"0","speaker-impedance":"8"})";
  outputs += "}";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"device-presets.json", "{}"},
      {"amplifier.json", R"({"has-aes":true,"has-fir":true,"module1":"AMP","serial":"S1"})"},
      {"dsp.json", R"({"onboard-file-name":"sim.dsp"})"},
      {"groups.json", groups},
      {"output-configuration.json", outputs},
      {"wifi.json", R"({"ap-name":"AP","power":true})"},
      {"ethernet.json", R"({"method":"dhcp"})"},
      {"bluetooth.json", R"({"alias":"amp"})"},
      {"player.json", R"({"mode":"USB","volume":40})"},
      {"labels.json", R"({"main":{"in":[{"writable":true,"labels":["Mic"],"linked":[]},)"
                      R"({"writable":true,"labels":["Line"],"linked":[]}],"out":[]}})"},
  };
  for (const auto& [name, text] : files)
    if (!basekit::Write(conf + "/" + name, text)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 0;
  std::string program;
  basekit::OptionSet options(argv[0]);
  options.Int("runs", &runs, 30, "applies measured, after two to warm up");
  options.String("presetvault", &program, PRESETVAULT_BINARY, "the presetvault program to measure");
  options.ParseOrExit(argc, argv);
  basekit::Logger log;

  char pattern[] = "/tmp/bench_presetvault.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string folder = pattern;
  if (!WriteConfiguration(folder + "/conf")) log.Fatal("cannot write the configuration in %s", folder);
  std::filesystem::create_directories(folder + "/presets");

  auto started = simhal::SimHal::Start();
  if (!started) log.Fatal("%v", started.error());
  std::unique_ptr<simhal::SimHal> hal = std::move(*started);
  standins::Tuneplay player;
  fakegrpc::FakeServer others;
  setenv("DSP_GRPC_SERVER_URL", hal->Address().c_str(), 1);
  setenv("TUNEPLAY_GRPC_SERVER_URL", player.Address().c_str(), 1);
  for (const char* key : {"NETKEEPER_GRPC_SERVER_URL", "BLUETOOTH_GRPC_SERVER_URL", "LABELSMITH_GRPC_SERVER_URL",
                          "NOTIFICATION_GRPC_SERVER_URL"})
    setenv(key, others.Address().c_str(), 1);

  const int port = progtest::FreePort();
  progtest::Program vault(std::filesystem::absolute(program),
                          {"-http", std::to_string(port), "-conf", folder + "/conf/device-presets.json", "-presets",
                           folder + "/presets", "-backup", folder},
                          progtest::OneLog(folder + "/presetvault.log"));
  if (!vault.Started()) log.Fatal("%s", vault.StartError());
  auto channel = progtest::Connect(port);
  if (!channel) {
    vault.Stop(SIGKILL);
    log.Fatal("presetvault did not start, see %s/presetvault.log", folder);
  }
  auto stub = dp::DevicePresetService::NewStub(channel);
  auto finish = [&](int status) {
    vault.Stop(SIGTERM);
    std::filesystem::remove_all(folder);
    return status;
  };

  dp::PresetCreationParameters create;
  create.set_name("bench");
  create.set_guid(0);
  {
    grpc::ClientContext context;
    dp::JSON reply;
    if (const grpc::Status status = stub->CreateDevicePresetAndSave(&context, create, &reply); !status.ok()) {
      std::fprintf(stderr, "CreateDevicePresetAndSave: %s\n", status.error_message().c_str());
      return finish(1);
    }
  }

  auto apply = [&] {
    dp::Integer guid;
    guid.set_content(0);
    grpc::ClientContext context;
    dp::Boolean reply;
    return stub->ApplyAllDevicePreset(&context, guid, &reply);
  };
  for (int i = 0; i < 2; ++i) apply();

  std::vector<double> apply_ms;
  std::size_t hal_calls = 0;
  std::size_t peer_calls = 0;  // to every peer, the HAL's included
  for (int i = 0; i < runs; ++i) {
    hal->ClearCalls();
    const std::size_t others_before = others.Calls().size() + player.fake().Calls().size();
    const auto start = Clock::now();
    if (const grpc::Status status = apply(); !status.ok()) {
      std::fprintf(stderr, "ApplyAllDevicePreset: %s\n", status.error_message().c_str());
      return finish(1);
    }
    apply_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    hal_calls = hal->Calls().size();
    peer_calls = hal_calls + others.Calls().size() + player.fake().Calls().size() - others_before;
  }

  // The baseline: as many plain calls straight to simhal as the apply made to all its peers, one
  // after another.
  auto dsp = serverProtoFiles::DspFunctions::NewStub(grpc::CreateChannel(hal->Address(), grpc::InsecureChannelCredentials()));
  serverProtoFiles::DSPGetRequest get;
  get.set_section("OUTPUT");
  get.set_channel("CHL001");
  get.set_block("VOLUME01");
  get.set_parameter("GAIN");
  std::vector<double> direct_ms;
  for (int i = 0; i < runs + 2; ++i) {
    const auto start = Clock::now();
    for (std::size_t c = 0; c < peer_calls; ++c) {
      grpc::ClientContext context;
      serverProtoFiles::GenericResponse reply;
      if (!dsp->GetValue(&context, get, &reply).ok()) return finish(1);
    }
    if (i >= 2) direct_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }

  std::printf("ApplyAllDevicePreset of a full preset over presetvault against simhal, %d runs\n", runs);
  std::printf("%-34s %10s %10s\n", "", "p50 ms", "p90 ms");
  std::printf("%-34s %10.2f %10.2f\n", "apply", Median(apply_ms), Percentile(apply_ms, 0.9));
  std::printf("%-34s %10.2f %10.2f\n", (std::to_string(peer_calls) + " GetValue straight to simhal").c_str(),
              Median(direct_ms), Percentile(direct_ms, 0.9));
  std::printf("calls per apply: %zu to the HAL, %zu to all peers\n", hal_calls, peer_calls);
  std::printf("apply / direct: %.2f\n", Median(direct_ms) > 0 ? Median(apply_ms) / Median(direct_ms) : 0.0);
  return finish(0);
}
