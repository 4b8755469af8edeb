// itemstore: text items under text keys in one LMDB file, served over gRPC.

#include <chrono>
#include <cstring>

#include "basekit/logger.h"
#include "basekit/text.h"
#include "rpc/server.h"
#include "src/options.h"
#include "src/service.h"
#include "src/store.h"

int main(int argc, char** argv) {
  const itemstore::Options options = itemstore::ParseOptions(argc, argv);
  basekit::Logger log;
  log.Info("Verbose : %+v", options.verbose);
  log.SetLevel(options.verbose ? basekit::LogLevel::kDebug : basekit::LogLevel::kWarning);

  // Listen before opening the database: a busy port fails at once, before any wait for the lock.
  itemstore::ItemstoreServerStruct service(log);
  auto server = rpc::Server::Start(rpc::ListenAddress(options.http), {service.Service()});
  if (!server) log.Fatal("Cannot create gRPC server : %+v", server.error());

  auto db = itemstore::Store::Open(options.db, std::chrono::seconds(5));
  if (!db) log.Fatal("Cannot create db at %s : %+v", options.db, db.error());
  if (auto bucket = (*db)->CreateBucket(); !bucket) log.Fatal("Cannot create bucket : %+v", bucket.error());

  log.Info("Starting gRPC server on port %s", options.http);
  service.Attach(**db);
  // Run returns once SIGINT or SIGTERM has stopped the server and its running calls have finished.
  const int signal = (*server)->Run();
  if (signal == 0) {
    const basekit::Error error("server stopped");
    log.Error("Error on grpc.Serve : %+v", error);
    log.Fatal("Cannot create gRPC server : %+v", error);
  }
  log.Info("Exit command %+v received, closing DB gracefully ...", basekit::ToLower(strsignal(signal)));
  db->reset();
  return 0;
}
