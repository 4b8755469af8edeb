// labelsmith: the channel labels of the routing matrices, served over gRPC; the media player's
// channels are renamed after the player's mode.

#include "basekit/files.h"
#include "basekit/logger.h"
#include "rpc/dial.h"
#include "rpc/server.h"
#include "src/labels_manager.h"
#include "src/options.h"
#include "src/server.h"

int main(int argc, char** argv) {
  const labelsmith::Options options = labelsmith::ParseOptions(argc, argv);
  basekit::Logger log;
  log.Info("Verbose : %+v", options.verbose);
  log.SetLevel(options.verbose ? basekit::LogLevel::kDebug : basekit::LogLevel::kWarning);

  // What a kill left of the writes of the labels file (and of the copy kept aside) goes first.
  if (auto removed = basekit::RemoveWriteLeftovers(options.labels + "*"); !removed) {
    log.Warning("Cannot remove leftover temporary files of %s : %+v", options.labels, removed.error());
  }

  // Without a usable file or default set the service still runs, with no matrices.
  auto [labels, loaded] = labelsmith::NewLabelsManager({options.labels, options.dsp, options.defaults}, log);
  if (!loaded) log.Error("Cannot create Labels Manager : %+v", loaded.error());

  labelsmith::LabelsmithServerStruct state(*labels, log);
  if (auto player = rpc::Address("TUNEPLAY"); player) {
    state.FollowPlayer(*player);
  } else {
    log.Error("Cannot initialize Tuneplay client : %+v", player.error());
  }

  auto server = rpc::Server::Start(rpc::ListenAddress(options.http), {state.Service()});
  if (!server) log.Fatal("Cannot create gRPC server : %+v", server.error());
  log.Info("Starting gRPC server on port %s", options.http);
  (*server)->Run();  // until SIGINT or SIGTERM; running calls finish first
  return 0;
}
