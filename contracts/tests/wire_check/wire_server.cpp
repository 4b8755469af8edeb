// A small server of three contracts, with standard server reflection, for the wire check: it binds a
// free loopback port, prints "port <n>" on standard output and serves until standard input closes.

#include <grpcpp/ext/proto_server_reflection_plugin.h>
#include <grpcpp/grpcpp.h>

#include <iostream>
#include <map>
#include <mutex>
#include <string>

#include "handler.grpc.pb.h"
#include "itemstore.grpc.pb.h"
#include "keyactor.grpc.pb.h"

namespace {

// The composite configuration document that GetConfiguration answers; the check compares it.
constexpr const char* kConfiguration = R"({"amplifier":{"model":"wire-check"}})";

class Notifications final : public protofiles::NotificationService::Service {
  grpc::Status GetConfiguration(grpc::ServerContext*, const protofiles::EmptyMessage*,
                                protofiles::JsonData* reply) override {
    reply->set_content(kConfiguration);
    return grpc::Status::OK;
  }
};

// Items in memory, listed in ascending byte order of the keys as the store does.
class Items final : public itemstoreproto::ItemstoreService::Service {
  grpc::Status GetItem(grpc::ServerContext*, const itemstoreproto::String* key,
                       itemstoreproto::String* reply) override {
    std::lock_guard lock(mutex_);
    if (auto it = items_.find(key->value()); it != items_.end()) reply->set_value(it->second);
    return grpc::Status::OK;
  }
  grpc::Status SetItem(grpc::ServerContext*, const itemstoreproto::KeyItem* item,
                       itemstoreproto::EmptyMessage*) override {
    if (item->key().empty()) return {grpc::StatusCode::UNKNOWN, "key required"};
    std::lock_guard lock(mutex_);
    items_[item->key()] = item->data();
    return grpc::Status::OK;
  }
  grpc::Status GetAll(grpc::ServerContext*, const itemstoreproto::EmptyMessage*,
                      itemstoreproto::AllItems* reply) override {
    std::lock_guard lock(mutex_);
    for (const auto& [key, data] : items_) {
      auto* item = reply->add_items();
      item->set_key(key);
      item->set_data(data);
    }
    return grpc::Status::OK;
  }

  std::mutex mutex_;
  std::map<std::string, std::string> items_;
};

class Keyactor final : public keyactorproto::KeyactorService::Service {
  grpc::Status SetVolumeOffsetDB(grpc::ServerContext*,
                                 const keyactorproto::SetVolumeOffsetDBRequest* request,
                                 keyactorproto::EmptyRequest*) override {
    std::lock_guard lock(mutex_);
    offset_ = request->offset();
    return grpc::Status::OK;
  }
  grpc::Status GetVolumeOffsetDB(grpc::ServerContext*, const keyactorproto::EmptyRequest*,
                                 keyactorproto::SetVolumeOffsetDBRequest* reply) override {
    std::lock_guard lock(mutex_);
    reply->set_offset(offset_);
    return grpc::Status::OK;
  }

  std::mutex mutex_;
  float offset_ = 0;
};

}  // namespace

int main() {
  grpc::reflection::InitProtoReflectionServerBuilderPlugin();
  Notifications notifications;
  Items items;
  Keyactor keyactor;
  int port = 0;
  grpc::ServerBuilder builder;
  builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
  builder.RegisterService(&notifications);
  builder.RegisterService(&items);
  builder.RegisterService(&keyactor);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server || port == 0) {
    std::cerr << "wire_server: cannot listen on 127.0.0.1\n";
    return 1;
  }
  std::cout << "port " << port << std::endl;

  // The checker holds our standard input; its end, however the checker stopped, ends the server.
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server->Shutdown();
  return 0;
}
