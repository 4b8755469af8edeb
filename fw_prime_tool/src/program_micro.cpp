#include "src/program_micro.h"

#include <chrono>
#include <iostream>

#include "basekit/text.h"
#include "boardbus/board.h"
#include "boardbus/communicator.h"
#include "boardbus/stagefeed_loaders.h"
#include "src/elapsed.h"
#include "src/releases.h"

namespace fwprime {

basekit::Result<void> ProgramMicro(const std::string& microVersion, const std::string& microFolder,
                                   const std::string& port, bool doublecheck, const ConfigMetadataStruct& config,
                                   Logs& logs, const Paths& paths) {
  basekit::Logger& log = logs.leveled;
  log.Debug("starting microcontroller programmation");
  log.Debug("checking platform ...");
  auto platform = board::IdentifySystemPlatform(paths.system_root);
  if (!platform) return std::unexpected(platform.error());
  log.Info(basekit::EqualFold(*platform, "rpi4") ? "platform QMB" : "platform QMB-PRO");

  basekit::Result<MicroFirmwareVersion> release;
  if (!microVersion.empty()) {
    log.Debug("searching for micro fw version : %s", microVersion);
    release = GetSpecificMicroFirmwareRelease(microFolder, microVersion, config, logs.plain);
  } else {
    log.Debug("searching for latest micro fw version");
    release = GetLatestMicroFirmwareRelease(microFolder, config, logs.plain);
  }
  if (!release) return basekit::Fail("cannot find a valid micro firmware package");
  log.Info("microcontroller firmware version : %d.%d.%d", release->Digit1, release->Digit2, release->Digit3);
  log.Debug("programming bootloader");

  const stagefeed::LoaderSetup setup{.log = &log, .out = &std::cout, .root = paths.system_root};
  auto loaded = basekit::EqualFold(*platform, "imx8")
                    ? stagefeed::Stagefeed_imx8(release->Filename, port, 0, false, doublecheck, setup)
                    : stagefeed::Stagefeed_rpi(release->Filename, port, 0, false, doublecheck, setup);
  if (!loaded) return loaded;

  log.Debug("microcontroller programming done");
  const auto programmed = std::chrono::steady_clock::now();
  log.Info("waiting for new firmware to be ready ...");
  auto comm = wirebus::NewCommunicator(port, kReplyTimeoutMs, kBaud, log);
  if (!comm) log.Fatal("cannot open serial connection: %s", comm.error());
  if (auto ready = comm->GetMachReady(kProgrammedRestartSeconds); !ready) logs.plain.Fatal("%s", ready.error());
  (void)comm->Close();
  log.Info("firmware restarted in %s", DurationText(std::chrono::steady_clock::now() - programmed));
  return {};
}

}  // namespace fwprime
