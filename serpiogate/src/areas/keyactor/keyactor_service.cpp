/*
 * Turns each operation of the remote-control executor into one gRPC call and its protobuf messages
 * into plain values and records. Getters unpack the reply, setters reduce it to success or error
 * through Done, and a failed call's error is passed on unchanged. Init has to succeed before any
 * other method is used, because they all dereference client_ without a check.
 */
#include "areas/keyactor/keyactor_service.h"

#include "frame/client.h"
#include "keyactor.grpc.pb.h"

namespace serpiogate::keyactor {
namespace {

using Stub = keyactorproto::KeyactorService::Stub;

// Keeps the reply's order and any duplicates; an empty reply gives an empty vector, not an error.
std::vector<VolumeBlockInfoResponse> Blocks(const keyactorproto::BlockInfoList& list) {
  std::vector<VolumeBlockInfoResponse> blocks;
  blocks.reserve(list.available_size());
  for (const auto& block : list.available()) {
    blocks.push_back({.Section = block.section(), .Channel = block.channel(), .Block = block.block()});
  }
  return blocks;
}

// Drops the empty payload and keeps the error. EmptyRequest is the executor's reply type for the
// setters as well as the request type of the getters.
basekit::Result<void> Done(const basekit::Result<keyactorproto::EmptyRequest>& reply) {
  if (!reply) return std::unexpected(reply.error());
  return {};
}

}  // namespace

// Defined here so that the header needs no gRPC includes.
struct KeyactorService::Client {
  std::unique_ptr<Stub> stub;
};

KeyactorService::KeyactorService() = default;
// Has to stand after the definition of Client: unique_ptr can only delete a complete type, so a
// destructor defaulted in the header would not compile.
KeyactorService::~KeyactorService() = default;

basekit::Result<void> KeyactorService::Init() {
  auto channel = ConnectService("KEYACTOR");
  if (!channel) return std::unexpected(channel.error());
  // Until this line client_ is null, and it stays null when no channel was made. An executor that
  // is not running shows up in the later calls, not here.
  client_ = std::make_unique<Client>(Client{keyactorproto::KeyactorService::NewStub(*channel)});
  return {};
}

basekit::Result<bool> KeyactorService::GetDongleStatus() {
  auto reply = UnaryCall(*client_->stub, &Stub::GetDongleStatus, keyactorproto::EmptyRequest());
  if (!reply) return std::unexpected(reply.error());
  // A protobuf field that was not set reads as its default, so it is not reported as an error.
  return reply->value();
}

// The number goes out as given, with no range check; the executor decides whether it is valid.
basekit::Result<void> KeyactorService::SetVolumeType(std::int32_t type) {
  keyactorproto::SetVolumeTypeRequest request;
  request.set_toset(type);
  return Done(UnaryCall(*client_->stub, &Stub::SetVolumeType, request));
}

basekit::Result<std::int32_t> KeyactorService::GetVolumeType() {
  auto reply = UnaryCall(*client_->stub, &Stub::GetVolumeType, keyactorproto::EmptyRequest());
  if (!reply) return std::unexpected(reply.error());
  return reply->toset();
}

basekit::Result<std::vector<VolumeBlockInfoResponse>> KeyactorService::GetAllDspVolumeBlock() {
  auto reply = UnaryCall(*client_->stub, &Stub::GetAllDspVolumeBlock, keyactorproto::EmptyRequest());
  if (!reply) return std::unexpected(reply.error());
  return Blocks(*reply);
}

// All three texts are sent as they are, empty ones included.
basekit::Result<void> KeyactorService::AddBlockToGroup(const VolumeBlockInfoDto& block) {
  keyactorproto::BlockInfo request;
  request.set_section(block.Section);
  request.set_channel(block.Channel);
  request.set_block(block.Block);
  return Done(UnaryCall(*client_->stub, &Stub::AddBlockToGroup, request));
}

basekit::Result<std::vector<VolumeBlockInfoResponse>> KeyactorService::GetGroup() {
  auto reply = UnaryCall(*client_->stub, &Stub::GetGroup, keyactorproto::EmptyRequest());
  if (!reply) return std::unexpected(reply.error());
  return Blocks(*reply);
}

basekit::Result<void> KeyactorService::ResetGroup() {
  return Done(UnaryCall(*client_->stub, &Stub::ResetGroup, keyactorproto::EmptyRequest()));
}

basekit::Result<void> KeyactorService::SetAlignedMode(bool aligned) {
  keyactorproto::Boolean request;
  request.set_value(aligned);
  return Done(UnaryCall(*client_->stub, &Stub::SetAlignedMode, request));
}

basekit::Result<bool> KeyactorService::GetAlignedMode() {
  auto reply = UnaryCall(*client_->stub, &Stub::GetAlignedMode, keyactorproto::EmptyRequest());
  if (!reply) return std::unexpected(reply.error());
  return reply->value();
}

// The 0 to 100 dB range given in the request schema is not checked on this side.
basekit::Result<void> KeyactorService::SetVolumeOffsetDB(float offset) {
  keyactorproto::SetVolumeOffsetDBRequest request;
  request.set_offset(offset);
  return Done(UnaryCall(*client_->stub, &Stub::SetVolumeOffsetDB, request));
}

basekit::Result<float> KeyactorService::GetVolumeOffsetDB() {
  auto reply = UnaryCall(*client_->stub, &Stub::GetVolumeOffsetDB, keyactorproto::EmptyRequest());
  if (!reply) return std::unexpected(reply.error());
  return reply->offset();
}

}  // namespace serpiogate::keyactor
