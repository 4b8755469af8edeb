#include "areas/cloud/cloudlink_service.h"

#include <nlohmann/json.hpp>

#include "cloudlink.grpc.pb.h"
#include "frame/client.h"
#include "frame/marshal_proto.h"

namespace serpiogate::cloud {
namespace {

using Stub = cloudlinkproto::CloudlinkService::Stub;

cloudlinkproto::Integer Seconds(std::int32_t seconds) {
  cloudlinkproto::Integer request;
  request.set_value(seconds);
  return request;
}

// The reply's Value, or the call's failure.
template <class Reply>
auto ValueOf(const basekit::Result<Reply>& reply) -> basekit::Result<std::decay_t<decltype(reply->value())>> {
  if (!reply) return std::unexpected(reply.error());
  return reply->value();
}

basekit::Result<void> Done(const basekit::Result<cloudlinkproto::Boolean>& reply) {
  if (!reply) return std::unexpected(reply.error());
  return {};
}

}  // namespace

struct CloudlinkService::Client {
  std::unique_ptr<Stub> stub;
};

CloudlinkService::CloudlinkService() = default;
CloudlinkService::~CloudlinkService() = default;

basekit::Result<void> CloudlinkService::Init() {
  auto channel = ConnectService("CLOUDLINK");
  if (!channel) return std::unexpected(channel.error());
  client_ = std::make_unique<Client>(Client{cloudlinkproto::CloudlinkService::NewStub(*channel)});
  return {};
}

basekit::Result<std::string> CloudlinkService::WebsiteAddress() {
  return ValueOf(UnaryCall(*client_->stub, &Stub::WebsiteAddress, cloudlinkproto::EmptyMessage()));
}

basekit::Result<std::int32_t> CloudlinkService::GetStartupDelay() {
  return ValueOf(UnaryCall(*client_->stub, &Stub::GetStartupDelay, cloudlinkproto::EmptyMessage()));
}

basekit::Result<void> CloudlinkService::SetStartupDelay(std::int32_t seconds) {
  return Done(UnaryCall(*client_->stub, &Stub::SetStartupDelay, Seconds(seconds)));
}

basekit::Result<std::int32_t> CloudlinkService::GetReportInterval() {
  return ValueOf(UnaryCall(*client_->stub, &Stub::GetReportInterval, cloudlinkproto::EmptyMessage()));
}

basekit::Result<void> CloudlinkService::SetReportInterval(std::int32_t seconds) {
  return Done(UnaryCall(*client_->stub, &Stub::SetReportInterval, Seconds(seconds)));
}

basekit::Result<bool> CloudlinkService::IsBootstrapped() {
  return ValueOf(UnaryCall(*client_->stub, &Stub::IsBootstrapped, cloudlinkproto::EmptyMessage()));
}

basekit::Result<bool> CloudlinkService::IsConnected() {
  return ValueOf(UnaryCall(*client_->stub, &Stub::IsConnected, cloudlinkproto::EmptyMessage()));
}

basekit::Result<nlohmann::json> CloudlinkService::GetTelemetryValue() {
  auto reply = UnaryCall(*client_->stub, &Stub::GetTelemetry, cloudlinkproto::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  return MarshalProto(*reply);
}

basekit::Result<CloudTelemetryResponse> CloudlinkService::GetTelemetry() {
  auto reply = UnaryCall(*client_->stub, &Stub::GetTelemetry, cloudlinkproto::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  return CloudTelemetryResponse{.DateBegin = reply->datebegin(),
                                .DateEnd = reply->dateend(),
                                .SentMessages = reply->sentmessages(),
                                .ReceivedMessages = reply->receivedmessages(),
                                .AverageSentMessageSize = reply->averagesentmessagesize(),
                                .AverageReceivedMessageSize = reply->averagereceivedmessagesize(),
                                .BootstrapAttempts = reply->bootstrapattempts(),
                                .ConnectionAttempts = reply->connectionattempts()};
}

}  // namespace serpiogate::cloud
