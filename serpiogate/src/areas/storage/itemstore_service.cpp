#include "areas/storage/itemstore_service.h"

#include "frame/client.h"
#include "itemstore.grpc.pb.h"

namespace serpiogate::storage {
namespace {

using Stub = itemstoreproto::ItemstoreService::Stub;

basekit::Result<void> Done(const basekit::Result<itemstoreproto::EmptyMessage>& reply) {
  if (!reply) return std::unexpected(reply.error());
  return {};
}

itemstoreproto::String Key(const std::string& key) {
  itemstoreproto::String request;
  request.set_value(key);
  return request;
}

}  // namespace

struct ItemstoreService::Client {
  std::unique_ptr<Stub> stub;
};

ItemstoreService::ItemstoreService() = default;
ItemstoreService::~ItemstoreService() = default;

basekit::Result<void> ItemstoreService::Init() {
  auto channel = ConnectService("ITEMSTORE");
  if (!channel) return std::unexpected(channel.error());
  client_ = std::make_unique<Client>(Client{itemstoreproto::ItemstoreService::NewStub(*channel)});
  return {};
}

basekit::Result<StringResponse> ItemstoreService::GetItem(const std::string& key) {
  auto reply = UnaryCall(*client_->stub, &Stub::GetItem, Key(key));
  if (!reply) return std::unexpected(reply.error());
  return StringResponse{.Value = reply->value()};
}

basekit::Result<void> ItemstoreService::SetItem(const std::string& key, const std::string& data) {
  itemstoreproto::KeyItem request;
  request.set_key(key);
  request.set_data(data);
  return Done(UnaryCall(*client_->stub, &Stub::SetItem, request));
}

basekit::Result<void> ItemstoreService::DeleteItem(const std::string& key) {
  return Done(UnaryCall(*client_->stub, &Stub::DeleteItem, Key(key)));
}

basekit::Result<KeyItemsResponse> ItemstoreService::GetAll() {
  auto reply = UnaryCall(*client_->stub, &Stub::GetAll, itemstoreproto::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  KeyItemsResponse items;
  items.Items.reserve(reply->items_size());
  for (const auto& item : reply->items()) items.Items.push_back({.Key = item.key(), .Data = item.data()});
  return items;
}

basekit::Result<void> ItemstoreService::DeleteAll() {
  return Done(UnaryCall(*client_->stub, &Stub::DeleteAll, itemstoreproto::EmptyMessage()));
}

}  // namespace serpiogate::storage
