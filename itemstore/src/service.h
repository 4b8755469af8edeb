#pragma once
// The gRPC handlers of itemstore: each call in its own store transaction, failures logged and
// returned to the caller as UNKNOWN with the error's text.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "basekit/logger.h"
#include "src/store.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace itemstore {

class ItemstoreServerStruct {
 public:
  explicit ItemstoreServerStruct(basekit::Logger& log);
  ~ItemstoreServerStruct();
  ItemstoreServerStruct(const ItemstoreServerStruct&) = delete;
  ItemstoreServerStruct& operator=(const ItemstoreServerStruct&) = delete;

  // The server listens before the database is open (opening may wait for the file lock); calls that
  // arrive before then wait here until the store is attached. The store must outlive the server.
  void Attach(Store& db);

  // The generated service to register with the gRPC server.
  grpc::Service* Service();

 private:
  class Handlers;
  friend class Handlers;

  Store& Db();

  basekit::Logger& log_;
  std::atomic<Store*> db_{nullptr};
  std::mutex mutex_;  // with attached_, for calls that wait for Attach
  std::condition_variable attached_;
  std::unique_ptr<Handlers> handlers_;
};

}  // namespace itemstore
