/*
 * Answers the gRPC calls of KeyactorService by passing each to the Executor, or to the `dongle`
 * callback for the receiver's state. Results from the executor become a gRPC status through
 * Answer, and lists of blocks become replies through FillList. The synchronous server may run
 * handlers on several threads at once; there is no lock here, so the executor and the callback
 * must cope with concurrent calls.
 */
#include "src/service.h"

#include <grpcpp/grpcpp.h>

#include "keyactor.grpc.pb.h"
#include "rpc/status.h"
#include "src/executor.h"

namespace keyactor {
namespace {

using keyactorproto::BlockInfo;
using keyactorproto::BlockInfoList;
using keyactorproto::Boolean;
using keyactorproto::EmptyRequest;
using keyactorproto::SetVolumeOffsetDBRequest;
using keyactorproto::SetVolumeTypeRequest;

// Copies the three names and leaves out gains and the grouped flag. No blocks gives an empty list,
// not an error.
void FillList(const std::vector<VolumeBlock>& blocks, BlockInfoList* reply) {
  for (const VolumeBlock& block : blocks) {
    BlockInfo* info = reply->add_available();
    info->set_section(block.section);
    info->set_channel(block.channel);
    info->set_block(block.block);
  }
}

// An error becomes a failed status, so the client sees the executor's refusal instead of an empty
// reply.
grpc::Status Answer(const basekit::Result<void>& result) {
  return result ? grpc::Status::OK : rpc::Unknown(result.error());
}

class GrpcServerStruct final : public keyactorproto::KeyactorService::Service {
 public:
  // `dongle` must hold a callable: calling an empty std::function throws.
  GrpcServerStruct(Executor& ex, std::function<bool()> dongle) : ex_(ex), dongle_(std::move(dongle)) {}

  grpc::Status GetDongleStatus(grpc::ServerContext*, const EmptyRequest*, Boolean* reply) override {
    reply->set_value(dongle_());
    return grpc::Status::OK;
  }
  grpc::Status SetVolumeType(grpc::ServerContext*, const SetVolumeTypeRequest* request, EmptyRequest*) override {
    // The value is passed on unchecked; the executor accepts or refuses it. In the tests, 1
    // selects the DSP group.
    return Answer(ex_.SetVolumeType(request->toset()));
  }
  grpc::Status GetVolumeType(grpc::ServerContext*, const EmptyRequest*, SetVolumeTypeRequest* reply) override {
    reply->set_toset(ex_.GetVolumeType());
    return grpc::Status::OK;
  }
  grpc::Status GetAllDspVolumeBlock(grpc::ServerContext*, const EmptyRequest*, BlockInfoList* reply) override {
    FillList(ex_.AllVolumeBlocks(), reply);
    return grpc::Status::OK;
  }
  grpc::Status AddBlockToGroup(grpc::ServerContext*, const BlockInfo* request, EmptyRequest*) override {
    // Takes the same BlockInfo message that the two lists return, so a client can send back an
    // entry it has read.
    return Answer(ex_.AddToVolumeGroup(request->section(), request->channel(), request->block()));
  }
  grpc::Status GetGroup(grpc::ServerContext*, const EmptyRequest*, BlockInfoList* reply) override {
    FillList(ex_.GetDspVolumeGroup(), reply);
    return grpc::Status::OK;
  }
  grpc::Status ResetGroup(grpc::ServerContext*, const EmptyRequest*, EmptyRequest*) override {
    // No result is taken from this call, so the client gets OK once it returns; SetAlignedMode
    // works the same way.
    ex_.ResetDspVolumeGroup();
    return grpc::Status::OK;
  }
  grpc::Status SetAlignedMode(grpc::ServerContext*, const Boolean* request, EmptyRequest*) override {
    ex_.SetAlignedMode(request->value());
    return grpc::Status::OK;
  }
  grpc::Status GetAlignedMode(grpc::ServerContext*, const EmptyRequest*, Boolean* reply) override {
    reply->set_value(ex_.GetAlignedMode());
    return grpc::Status::OK;
  }
  grpc::Status SetVolumeOffsetDB(grpc::ServerContext*, const SetVolumeOffsetDBRequest* request, EmptyRequest*) override {
    return Answer(ex_.SetVolumeOffsetDB(request->offset()));
  }
  grpc::Status GetVolumeOffsetDB(grpc::ServerContext*, const EmptyRequest*, SetVolumeOffsetDBRequest* reply) override {
    reply->set_offset(ex_.GetVolumeOffsetDB());
    return grpc::Status::OK;
  }

 private:
  Executor& ex_;
  std::function<bool()> dongle_;
};

}  // namespace

std::unique_ptr<grpc::Service> NewKeyactorService(Executor& executor, std::function<bool()> dongle) {
  // The caller owns the service and must keep it alive while a server uses it, as registering does
  // not pass ownership to gRPC.
  return std::make_unique<GrpcServerStruct>(executor, std::move(dongle));
}

}  // namespace keyactor
