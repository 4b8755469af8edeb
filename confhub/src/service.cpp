#include "src/service.h"

#include <grpcpp/grpcpp.h>

#include <mutex>
#include <string>

#include "basekit/logger.h"
#include "handler.grpc.pb.h"
#include "rpc/status.h"
#include "src/delivery.h"
#include "src/hub.h"

namespace confhub {
namespace {

using protofiles::EmptyMessage;
using protofiles::JsonData;
using protofiles::Notification;

// One open OpenNotificationStream: a subscriber of the hub that writes its notifications in order,
// one at a time, from its own queue. It lives until gRPC is done with the call.
class NotificationStream final : public grpc::ServerWriteReactor<Notification>, public Subscriber {
 public:
  NotificationStream(NotificationServiceStruct& hub, grpc::CallbackServerContext* context, std::string id)
      : hub_(hub), log_(hub.Log()), context_(context), id_(std::move(id)) {}

  // Registers the stream under its id. The response headers go out at once, so that a client can
  // tell (by waiting for them) that it is registered and will receive what is broadcast from now on.
  void Begin(std::shared_ptr<NotificationStream> self) {
    self_ = self;
    StartSendInitialMetadata();
    hub_.Register(id_, std::move(self));
  }

  void Deliver(std::shared_ptr<const Notification> notification) override { Perform(queue_.Push(std::move(notification))); }

  void OnWriteDone(bool ok) override { Perform(queue_.WriteDone(ok)); }

  void OnCancel() override {
    bool newly_ended = false;
    const DeliveryQueue::Step step = queue_.End(&newly_ended);
    if (newly_ended) log_.Info("Client disconnected %s", id_);
    hub_.Unregister(id_);
    Perform(step);
  }

  void OnDone() override {
    {
      std::lock_guard lock(done_mutex_);
      done_ = true;
    }
    log_.Info("Cleanup client %s", id_);
    hub_.Unregister(id_);
    // The last reference may be the fan-out's, which only calls Deliver, and Deliver of an ended
    // queue does nothing.
    self_.reset();
  }

 private:
  void Perform(const DeliveryQueue::Step& step) {
    switch (step.kind) {
      case DeliveryQueue::Step::kNothing:
        return;
      case DeliveryQueue::Step::kWrite:
        // A message with others behind it may wait in the transport and go out with them; the last
        // one of a run is written through.
        StartWrite(step.message, step.more ? grpc::WriteOptions().set_buffer_hint() : grpc::WriteOptions());
        return;
      case DeliveryQueue::Step::kFinish:
        Finish(grpc::Status::OK);
        return;
      case DeliveryQueue::Step::kSendFailed:
        log_.Error("Cannot send notification to client %+v : %+v", id_, basekit::Error("the stream is closed"));
        log_.Info("Closing stream for client %s", id_);
        hub_.Unregister(id_);
        Finish(grpc::Status::OK);
        log_.Info("Client unsubscribed");
        return;
      case DeliveryQueue::Step::kOverflow: {
        log_.Error("Client %s does not keep up, %d notifications waiting, closing its stream", id_,
                   kSubscriberQueueLimit);
        hub_.Unregister(id_);
        // Cancelling fails the write in flight, which a client that stopped reading would hold for
        // ever; the failed write then finishes the stream. The context lives until OnDone.
        std::lock_guard lock(done_mutex_);
        if (!done_) context_->TryCancel();
        return;
      }
    }
  }

  NotificationServiceStruct& hub_;
  basekit::Logger& log_;
  grpc::CallbackServerContext* const context_;
  const std::string id_;
  DeliveryQueue queue_;
  std::shared_ptr<NotificationStream> self_;  // keeps the stream alive until OnDone
  std::mutex done_mutex_;
  bool done_ = false;
};

// Every call is served by the callback API: an open stream costs no thread and a client that goes
// away is seen at once, and a BroadcastNotification waiting for the fan-out task holds no thread.
class NotificationService final : public protofiles::NotificationService::CallbackService {
 public:
  explicit NotificationService(NotificationServiceStruct& hub) : hub_(hub), log_(hub.Log()) {}

  grpc::ServerWriteReactor<Notification>* OpenNotificationStream(grpc::CallbackServerContext* context,
                                                                  const EmptyMessage* /*request*/) override {
    log_.Info("gRPC client connected, opened notification stream");
    std::string id = hub_.NewSubscriberId();
    log_.Info("Add client %s", id);
    auto stream = std::make_shared<NotificationStream>(hub_, context, std::move(id));
    NotificationStream* reactor = stream.get();
    reactor->Begin(std::move(stream));
    return reactor;
  }

  // Replies once the fan-out task has taken the notification (or the hub stops); never fails.
  grpc::ServerUnaryReactor* BroadcastNotification(grpc::CallbackServerContext* context, const Notification* request,
                                                  EmptyMessage* /*reply*/) override {
    grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
    hub_.Broadcast(*request, [reactor](bool /*taken*/) { reactor->Finish(grpc::Status::OK); });
    return reactor;
  }

  grpc::ServerUnaryReactor* GetConfiguration(grpc::CallbackServerContext* context, const EmptyMessage* /*request*/,
                                             JsonData* reply) override {
    reply->set_content(hub_.Configuration());
    return Finished(context, grpc::Status::OK);
  }

  grpc::ServerUnaryReactor* SaveBlobData(grpc::CallbackServerContext* context, const JsonData* request,
                                         EmptyMessage* /*reply*/) override {
    auto saved = hub_.SaveBlob(request->content());
    return Finished(context, saved ? grpc::Status::OK : rpc::Unknown(saved.error()));
  }

  grpc::ServerUnaryReactor* ReadBlobData(grpc::CallbackServerContext* context, const EmptyMessage* /*request*/,
                                         JsonData* reply) override {
    auto content = hub_.ReadBlob();
    if (content) reply->set_content(std::move(*content));
    return Finished(context, content ? grpc::Status::OK : rpc::Unknown(content.error()));
  }

 private:
  static grpc::ServerUnaryReactor* Finished(grpc::CallbackServerContext* context, const grpc::Status& status) {
    grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
    reactor->Finish(status);
    return reactor;
  }

  NotificationServiceStruct& hub_;
  basekit::Logger& log_;
};

}  // namespace

std::unique_ptr<grpc::Service> NewNotificationService(NotificationServiceStruct& hub) {
  return std::make_unique<NotificationService>(hub);
}

}  // namespace confhub
