#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "basekit/format.h"
#include "basekit/logger.h"
#include "basekit/text.h"
#include "rpc/call.h"
#include "rpc/dial.h"
#include "service.grpc.pb.h"
#include "src/deadline.h"
#include "src/services.h"

namespace oscbridge {
namespace {

using Dsp = serverProtoFiles::DspFunctions::Stub;
using Device = serverProtoFiles::DeviceFunctions::Stub;

// "%f", with NaN and the infinities as "NaN", "+Inf" and "-Inf".
std::string DecimalText(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return basekit::Format("%f", value);
}

serverProtoFiles::DSPGetRequest GetRequest(const BlockAddress& block, const std::string& parameter = {}) {
  serverProtoFiles::DSPGetRequest request;
  request.set_section(block.section);
  request.set_channel(block.channel);
  request.set_block(block.block);
  request.set_parameter(parameter);
  return request;
}

serverProtoFiles::DSPSetRequest SetRequest(const BlockAddress& block, const std::string& parameter, std::string value) {
  serverProtoFiles::DSPSetRequest request;
  request.set_section(block.section);
  request.set_channel(block.channel);
  request.set_block(block.block);
  request.set_parameter(parameter);
  request.set_value(std::move(value));
  return request;
}

serverProtoFiles::SingleParameterRequest Parameter(std::int32_t value) {
  serverProtoFiles::SingleParameterRequest request;
  request.set_parameter(std::to_string(value));
  return request;
}

}  // namespace

struct BoardhalService::Stubs {
  explicit Stubs(const std::string& address)
      : channel(rpc::Dial(address)),
        dsp(serverProtoFiles::DspFunctions::NewStub(channel)),
        device(serverProtoFiles::DeviceFunctions::NewStub(channel)) {}
  std::shared_ptr<grpc::Channel> channel;  // both services on one connection
  std::unique_ptr<Dsp> dsp;
  std::unique_ptr<Device> device;
};

BoardhalService::BoardhalService(const std::string& address, basekit::Logger& log)
    : stubs_(std::make_unique<Stubs>(address)) {
  log.Info("Built new Boardhal service");
}

BoardhalService::~BoardhalService() = default;

basekit::Result<void> BoardhalService::WriteDspParameter(const BlockAddress& block, const std::string& parameter,
                                                         float value) {
  return rpc::Outcome(rpc::Call(*stubs_->dsp, &Dsp::SetValue, SetRequest(block, parameter, DecimalText(value)),
                                OperationDeadline()));
}

basekit::Result<void> BoardhalService::WriteDspParameterDelta(const BlockAddress& block, const std::string& parameter,
                                                              float value) {
  return rpc::Outcome(rpc::Call(*stubs_->dsp, &Dsp::SetValueDelta, SetRequest(block, parameter, DecimalText(value)),
                                OperationDeadline()));
}

basekit::Result<float> BoardhalService::ReadDspParameter(const BlockAddress& block, const std::string& parameter) {
  auto reply = rpc::Call(*stubs_->dsp, &Dsp::GetValue, GetRequest(block, parameter), OperationDeadline());
  if (!reply) return std::unexpected(reply.error());
  const std::string& text = reply->result();
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return basekit::Fail(basekit::Format("strconv.ParseFloat: parsing %q: invalid syntax", text));
  }
  return static_cast<float>(value);
}

basekit::Result<void> BoardhalService::WriteDspFilterType(const BlockAddress& block, std::int32_t index) {
  if (index < 0 || index >= static_cast<std::int32_t>(std::size(kFilterTypes))) {
    return basekit::Fail(basekit::Format("unrecognized filter index %d", index));
  }
  return rpc::Outcome(rpc::Call(*stubs_->dsp, &Dsp::SetFilterType, SetRequest(block, "", kFilterTypes[index]),
                                OperationDeadline()));
}

basekit::Result<std::int32_t> BoardhalService::ReadDspFilterType(const BlockAddress& block) {
  auto reply = rpc::Call(*stubs_->dsp, &Dsp::GetFilterType, GetRequest(block), OperationDeadline());
  if (!reply) return std::unexpected(reply.error());
  for (std::size_t i = 0; i < std::size(kFilterTypes); ++i) {
    if (basekit::EqualFold(reply->result(), kFilterTypes[i])) return static_cast<std::int32_t>(i);
  }
  return basekit::Fail(basekit::Format("filter type %s is unknown", reply->result()));
}

basekit::Result<void> BoardhalService::WriteDspBypass(const BlockAddress& block, std::int32_t bypassed) {
  return rpc::Outcome(rpc::Call(*stubs_->dsp, bypassed != 0 ? &Dsp::BypassBlock : &Dsp::RemoveBypassOnBlock,
                                GetRequest(block), OperationDeadline()));
}

basekit::Result<std::int32_t> BoardhalService::ReadDspBypass(const BlockAddress& block) {
  auto reply = rpc::Call(*stubs_->dsp, &Dsp::GetBlockBypassStatus, GetRequest(block), OperationDeadline());
  if (!reply) return std::unexpected(reply.error());
  return basekit::EqualFold(reply->result(), "true") ? 1 : 0;
}

basekit::Result<void> BoardhalService::SetLed(std::int32_t on) {
  return rpc::Outcome(rpc::Call(*stubs_->device, &Device::SetLedStatus, Parameter(std::clamp(on, 0, 1)), OperationDeadline()));
}

basekit::Result<void> BoardhalService::SetPower(std::int32_t on) {
  return rpc::Outcome(rpc::Call(*stubs_->device, &Device::Power, Parameter(std::clamp(on, 0, 1)), OperationDeadline()));
}

basekit::Result<void> BoardhalService::SetAes(std::int32_t mode) {
  if (mode < 0 || mode > 3) return basekit::Fail(basekit::Format("unsupported aes mode : %d", mode));
  return rpc::Outcome(rpc::Call(*stubs_->device, &Device::SetAES, Parameter(mode), OperationDeadline()));
}

basekit::Result<void> BoardhalService::SetBoardId(std::int32_t id) {
  return rpc::Outcome(rpc::Call(*stubs_->device, &Device::SetBoardID, Parameter(id), OperationDeadline()));
}

}  // namespace oscbridge
