#include "src/notificator.h"

#include <grpcpp/grpcpp.h>

#include <future>
#include <thread>

#include "handler.grpc.pb.h"
#include "rpc/dial.h"
#include "rpc/follower.h"
#include "rpc/status.h"

namespace btwarden {
namespace {

using namespace std::chrono_literals;

constexpr auto kRetryDelay = 2s;

HubNotification FromProto(const protofiles::Notification& n) {
  return {.MessageType = n.messagetype(), .Path = n.path(), .ValueType = n.valuetype(), .Value = n.value(),
          .Subsystem = n.subsystem(), .Priority = static_cast<int>(n.priority())};
}

protofiles::Notification ToProto(const HubNotification& n) {
  protofiles::Notification proto;
  proto.set_messagetype(n.MessageType);
  proto.set_path(n.Path);
  proto.set_valuetype(n.ValueType);
  proto.set_value(n.Value);
  proto.set_subsystem(n.Subsystem);
  proto.set_priority(static_cast<protofiles::Notification::Priorities>(n.Priority));
  return proto;
}

std::string Described(const HubNotification& n) {
  return basekit::Format("{MessageType:%s Path:%s ValueType:%s Value:%s Subsystem:%s Priority:%d}", n.MessageType,
                         n.Path, n.ValueType, n.Value, n.Subsystem, n.Priority);
}

class NotificatorStr final : public Notificator {
 public:
  explicit NotificatorStr(const NotificatorSetup& setup)
      : setup_(setup), log_(*setup.log), stub_(protofiles::NotificationService::NewStub(rpc::Dial(setup.address))) {
    log_.Info("Initializing Notificator ...");
    log_.Info("Notificator initialization done");
    log_.Info("Starting notification client routine ...");
    follower_ = std::make_unique<rpc::StreamFollower>(
        [this](grpc::ClientContext* context) { return Pass(context); },
        rpc::FollowOptions{.name = "notification stream", .retry_delay = kRetryDelay, .log = nullptr,
                           .clock = setup.clock});
    // A promise, not a channel on this stack: the task may still be inside its signal when the
    // constructor returns.
    std::promise<void> started;
    std::future<void> running = started.get_future();
    sender_ = std::jthread([this, started = std::move(started)](std::stop_token stop) mutable {
      started.set_value();
      Send(stop);
    });
    running.wait();
  }
  ~NotificatorStr() override { Stop(); }

  void Stop() override {
    stopping_ = true;
    if (follower_) follower_->Stop();
    sender_.request_stop();
    if (sender_.joinable()) sender_.join();
  }

 private:
  rpc::StreamOutcome Pass(grpc::ClientContext* context) {
    auto reader = stub_->OpenNotificationStream(context, protofiles::EmptyMessage());
    std::size_t messages = 0;
    protofiles::Notification proto;
    while (reader->Read(&proto)) {
      if (++messages == 1) log_.Info("Connection re-established with notification stream");
      Offer(FromProto(proto));
    }
    const grpc::Status status = reader->Finish();
    const rpc::StreamOutcome outcome = rpc::Classify(status, messages);
    if (stopping_) return outcome;
    if (outcome.kind == rpc::StreamOutcome::Kind::kOpenFailed) {
      log_.Error("Cannot open notification stream : %+v", outcome.error);
      log_.Info("Retrying to open notification stream in %d sec ...",
                std::chrono::duration_cast<std::chrono::seconds>(kRetryDelay).count());
    } else if (status.ok()) {
      log_.Warning("Notification stream closed by the server");
    } else {
      log_.Error("Cannot fetch notification from stream : %+v", rpc::StatusText(status));
    }
    return outcome;
  }

  void Offer(const HubNotification& notification) {
    if (!IsPairingButton(notification)) return;
    log_.Info("Received notification : %+v", Described(notification));
    // Taken only when the pairing action waits for work; never waits itself.
    if (!setup_.pairing->TrySend(notification)) log_.Debug("pairing action busy, notification dropped");
  }

  void Send(std::stop_token stop) {
    while (!stop.stop_requested()) {
      auto next = setup_.outbound->Receive(stop);
      if (!next) return;
      grpc::ClientContext context;
      protofiles::EmptyMessage reply;
      if (auto status = stub_->BroadcastNotification(&context, ToProto(*next), &reply); !status.ok()) {
        context.TryCancel();
        log_.Error("Cannot send gRPC notification : %+v", rpc::StatusText(status));
      }
    }
  }

  NotificatorSetup setup_;
  basekit::Logger& log_;
  std::unique_ptr<protofiles::NotificationService::Stub> stub_;
  std::atomic<bool> stopping_{false};
  std::jthread sender_;
  std::unique_ptr<rpc::StreamFollower> follower_;
};

}  // namespace

bool IsPairingButton(const HubNotification& n) {
  return n.MessageType == "Pairing" && n.Subsystem == "MICROCONTROLLER" && n.Path.find("Bluetooth") != std::string::npos;
}

std::unique_ptr<Notificator> NewNotificator(const NotificatorSetup& setup) { return std::make_unique<NotificatorStr>(setup); }

}  // namespace btwarden
