// presetvault: whole-device presets stored as JSON files, served over gRPC. Presets are captured
// from the hardware daemon and the other daemons and applied back section by section.

#include <filesystem>
#include <system_error>

#include "basekit/files.h"
#include "basekit/logger.h"
#include "operations/operations.h"
#include "confsections/section_file.h"
#include "presetdoc/defaults.h"
#include "rpc/server.h"
#include "server/options.h"
#include "server/server_state.h"
#include "server/settings.h"
#include "server/wiring.h"
#include "service/service.h"
#include "store/preset_store.h"

int main(int argc, char** argv) {
  const presetvault::Options options = presetvault::ParseOptions(argc, argv);
  basekit::Logger log;
  log.Info("Verbose : %+v", options.verbose);
  log.SetLevel(options.verbose ? basekit::LogLevel::kDebug : basekit::LogLevel::kWarning);

  // What a kill left of the writes of the settings, the presets and the backup goes before they are
  // written; the preset folder is the service's own.
  for (const std::string& files : {options.conf, options.presets + "/*",
                                   options.backup + "/" + std::string(presetvault::kBackupFileName)}) {
    if (auto removed = basekit::RemoveWriteLeftovers(files); !removed) {
      log.Warning("Cannot remove leftover temporary files of %s : %+v", files, removed.error());
    }
  }

  auto settings = presetvault::LoadSettings(options.conf, log);
  // The section files live beside the settings file, in the configuration folder.
  const confsections::SectionFolder sections(std::filesystem::path(options.conf).parent_path().string(), &log);
  const presetdoc::PresetDefaults defaults(sections, presetvault::FallbackAPPassphrase(settings, log), log);

  presetvault::Clients clients = presetvault::DialClients(argc > 0 ? argv[0] : "presetvault", log);
  log.Info("Starting gRPC server on port %s", options.http);

  // A missing preset folder is made, so that the first preset can be stored.
  if (std::error_code made; !std::filesystem::create_directories(options.presets, made) && made) {
    log.Error("Cannot create presets folder %s : %+v", options.presets, made.message());
  }
  presetvault::PresetStore store(options.presets, std::move(settings), log);
  log.Info("Loaded %d presets from %s", store.Load(defaults), options.presets);

  presetvault::DevicePresetServiceServer state{
      .preset_folder = options.presets,
      .backup_folder = options.backup,
      .sections = sections,
      .defaults = defaults,
      .netkeeper = *clients.netkeeper,
      .boardhal = *clients.boardhal,
      .bluetooth = *clients.bluetooth,
      .tuneplay = *clients.tuneplay,
      .labelsmith = *clients.labelsmith,
      .notificator = *clients.notificator,
      .presets = store,
      .preset_version = store.PresetVersion(),
      .log = log,
  };
  presetvault::ClientPeers peers(state);
  presetvault::StoreAdapter store_port(state);
  auto each_peer = peers.peers();
  presetvault::Operations flows(each_peer, store_port, log);
  presetvault::ServiceOperations operations(flows);
  presetvault::DevicePresetService service(operations);

  auto server = rpc::Server::Start(rpc::ListenAddress(options.http), {service.Service()});
  if (!server) log.Fatal("Cannot create gRPC server : %+v", server.error());
  (*server)->Run();  // until SIGINT or SIGTERM; running calls finish first
  return 0;
}
