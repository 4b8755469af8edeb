#pragma once
// The gRPC face of the hub: NotificationService over NotificationServiceStruct.

#include <memory>

namespace grpc {
class Service;
}

namespace confhub {

class NotificationServiceStruct;

// The service, for rpc::Server::Start. The hub must outlive the server.
std::unique_ptr<grpc::Service> NewNotificationService(NotificationServiceStruct& hub);

}  // namespace confhub
