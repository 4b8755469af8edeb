/*
 * Answers the generated gRPC calls by passing them to the store and turning its results into
 * replies or statuses. A handler first asks Db() for the store, and Db() blocks until Attach has
 * published the pointer, so the service can be registered and called before the database is open.
 * From then on the pointer is read without the mutex. Handlers may run on several gRPC threads at
 * once and keep nothing but the reference to their owner.
 */
#include "src/service.h"

#include "itemstore.grpc.pb.h"
#include "rpc/status.h"

namespace itemstore {

class ItemstoreServerStruct::Handlers final : public ::itemstoreproto::ItemstoreService::Service {
 public:
  explicit Handlers(ItemstoreServerStruct& server) : server_(server) {}

  grpc::Status GetItem(grpc::ServerContext*, const ::itemstoreproto::String* request,
                       ::itemstoreproto::String* reply) override {
    auto data = server_.Db().Get(request->value());
    if (!data) return rpc::Unknown(data.error());
    // A key that is not stored is no failure in Get, so the caller sees OK with an empty value.
    reply->set_value(std::move(*data));
    return grpc::Status::OK;
  }

  grpc::Status SetItem(grpc::ServerContext*, const ::itemstoreproto::KeyItem* request,
                       ::itemstoreproto::EmptyMessage*) override {
    if (auto set = server_.Db().Set(request->key(), request->data()); !set) {
      server_.log_.Error("Cannot put data in %s : %+v", request->key(), set.error());
      return rpc::Unknown(set.error());
    }
    return grpc::Status::OK;
  }

  grpc::Status DeleteItem(grpc::ServerContext*, const ::itemstoreproto::String* request,
                          ::itemstoreproto::EmptyMessage*) override {
    if (auto deleted = server_.Db().Delete(request->value()); !deleted) {
      server_.log_.Error("Cannot delete data in %s : %+v", request->value(), deleted.error());
      return rpc::Unknown(deleted.error());
    }
    return grpc::Status::OK;
  }

  grpc::Status GetAll(grpc::ServerContext*, const ::itemstoreproto::EmptyMessage*,
                      ::itemstoreproto::AllItems* reply) override {
    auto items = server_.Db().List();
    if (!items) {
      server_.log_.Error("Cannot get all items : %+v", items.error());
      return rpc::Unknown(items.error());
    }
    reply->mutable_items()->Reserve(static_cast<int>(items->size()));
    for (auto& item : *items) {
      auto* out = reply->add_items();
      out->set_key(std::move(item.key));
      out->set_data(std::move(item.data));
    }
    return grpc::Status::OK;
  }

  grpc::Status DeleteAll(grpc::ServerContext*, const ::itemstoreproto::EmptyMessage*,
                         ::itemstoreproto::EmptyMessage*) override {
    if (auto deleted = server_.Db().DeleteAll(); !deleted) {
      server_.log_.Error("Cannot delete all items : %+v", deleted.error());
      return rpc::Unknown(deleted.error());
    }
    return grpc::Status::OK;
  }

 private:
  ItemstoreServerStruct& server_;
};

ItemstoreServerStruct::ItemstoreServerStruct(basekit::Logger& log)
    : log_(log), handlers_(std::make_unique<Handlers>(*this)) {}

// Defined here, where Handlers is a complete type: the unique_ptr needs that to delete it.
ItemstoreServerStruct::~ItemstoreServerStruct() = default;

void ItemstoreServerStruct::Attach(Store& db) {
  {
    // Without the mutex, both the store and the notify could fall between a waiter's check of db_
    // and its sleep, and that call would wait for ever.
    std::lock_guard lock(mutex_);
    db_.store(&db, std::memory_order_release);
  }
  attached_.notify_all();
}

grpc::Service* ItemstoreServerStruct::Service() { return handlers_.get(); }

Store& ItemstoreServerStruct::Db() {
  // Once attached, calls take this path and never contend for the mutex.
  if (Store* db = db_.load(std::memory_order_acquire)) return *db;
  std::unique_lock lock(mutex_);
  attached_.wait(lock, [this] { return db_.load(std::memory_order_acquire) != nullptr; });
  return *db_.load(std::memory_order_acquire);
}

}  // namespace itemstore
