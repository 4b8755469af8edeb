/*
 * Takes notices from callers into a bounded queue and sends them over gRPC, one at a time, from a
 * single background thread. Send only offers a notice to the queue; Loop takes it out, copies it
 * into the protobuf message and waits for the call to end before it takes the next. A failed send
 * is logged and not tried again.
 */
#include "notifier.h"

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>

#include <chrono>
#include <utility>

#include "basekit/logger.h"
#include "handler.grpc.pb.h"
#include "rpc/dial.h"
#include "rpc/status.h"

namespace simhal::internal {

namespace {

// A notification service that does not take a notification in this time is given up on, so that a
// stuck service does not hold the queue for ever.
constexpr auto kSendDeadline = std::chrono::seconds(5);

}  // namespace

struct Notifier::Client {
  std::unique_ptr<protofiles::NotificationService::Stub> stub;
};

Notifier::Notifier(const std::string& address, basekit::Logger* log)
    : client_(std::make_unique<Client>(Client{protofiles::NotificationService::NewStub(rpc::Dial(address))})),
      log_(log),
      thread_([this](std::stop_token stop) { Loop(stop); }) {}

// The stop request also cancels a call under way, through Loop's stop callback, so the join need
// not wait out the send deadline.
Notifier::~Notifier() {
  thread_.request_stop();
  thread_.join();
}

void Notifier::Send(Notice notice) {
  // Copied first, because the notice is moved into the queue call before the log line needs its
  // type.
  const std::string kind = notice.message_type;
  if (!queue_.TrySend(std::move(notice)) && log_ != nullptr) log_->Warning("Notification queue full, %s dropped", kind);
}

void Notifier::Loop(std::stop_token stop) {
  for (;;) {
    auto next = queue_.Receive(stop);
    if (!next) return;
    const Notice& notice = *next;
    protofiles::Notification message;
    message.set_messagetype(notice.message_type);
    message.set_path(notice.path);
    message.set_valuetype(notice.value_type);
    message.set_value(notice.value);
    message.set_subsystem(notice.subsystem);
    message.set_priority(static_cast<protofiles::Notification::Priorities>(notice.priority));
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + kSendDeadline);
    // Declared after the context, so it is destroyed first and cannot touch a dead context.
    std::stop_callback cancel(stop, [&context] { context.TryCancel(); });
    protofiles::EmptyMessage reply;
    const grpc::Status status = client_->stub->BroadcastNotification(&context, message, &reply);
    if (!status.ok() && log_ != nullptr) {
      log_->Warning("Cannot send %s notification %s : %v", notice.message_type, notice.path, rpc::StatusText(status));
    }
  }
}

}  // namespace simhal::internal
