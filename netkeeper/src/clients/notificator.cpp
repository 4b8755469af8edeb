/*
 * Follows the notification stream and hands reset requests to two queues. Incoming wraps one
 * opening and reading of the stream in a function and gives it to a StreamFollower, which gets
 * back an outcome from each pass. The pass writes the log lines itself, as the follower is given
 * no logger.
 */
#include "src/clients/notificator.h"

#include <grpcpp/grpcpp.h>

#include "handler.grpc.pb.h"
#include "rpc/dial.h"
#include "rpc/follower.h"
#include "rpc/status.h"

namespace netkeeperd::clients {
namespace {

using namespace std::chrono_literals;

constexpr int kRetrySeconds = 2;

}  // namespace

struct Notificator::Stub {
  explicit Stub(const std::string& address) : client(protofiles::NotificationService::NewStub(rpc::Dial(address))) {}
  std::unique_ptr<protofiles::NotificationService::Stub> client;
};

// The stub dials from address_, as the parameter has been moved from by then. This relies on
// address_ being declared before stub_.
Notificator::Notificator(std::string address, ResetQueue& service_queue, ResetQueue& technology_queue,
                         basekit::Logger& log, basekit::Clock& clock)
    : address_(std::move(address)),
      service_queue_(service_queue),
      technology_queue_(technology_queue),
      log_(log),
      clock_(clock),
      stub_(std::make_unique<Stub>(address_)) {}

// The pass uses this object's stub, queues and logger, so reading must end before they are
// destroyed.
Notificator::~Notificator() { Stop(); }

void Notificator::Incoming() {
  // A second call does nothing. Stop keeps the follower, so listening cannot be started again
  // after it either.
  if (follower_) return;
  log_.Info("started notificator client routine");
  auto pass = [this](grpc::ClientContext* context) {
    protofiles::EmptyMessage request;
    auto reader = stub_->client->OpenNotificationStream(context, request);
    std::size_t messages = 0;
    protofiles::Notification notification;
    while (reader->Read(&notification)) {
      // A C++ stream shows that it opened with its first message.
      if (++messages == 1) log_.Info("notification stream opened");
      // Other notifications are dropped here, but they have already been counted as messages of
      // this pass.
      if (notification.messagetype() != "Reset" || notification.subsystem() != "MICROCONTROLLER") continue;
      technology_queue_.TrySend(notification);
      service_queue_.TrySend(notification);
    }
    // Read has returned false, so nothing more will come, and Finish tells why the stream ended.
    const grpc::Status status = reader->Finish();
    const rpc::StreamOutcome outcome = rpc::Classify(status, messages);
    if (status.error_code() == grpc::StatusCode::CANCELLED) return outcome;  // stopped: nothing to report
    if (outcome.kind == rpc::StreamOutcome::Kind::kOpenFailed) {
      log_.Error("cannot open notification stream : %+v", outcome.error);
      log_.Info("retrying to open notification stream in %d seconds ...", kRetrySeconds);
    } else if (status.ok()) {
      log_.Warning("notification stream closed by the server (EOF)");
    } else {
      log_.Error("cannot fetch notification from stream : %+v", rpc::StatusText(status));
    }
    return outcome;
  };
  // The wait and the logged text take the same constant, so the announced 2 seconds stay true if
  // it is changed.
  follower_ = std::make_unique<rpc::StreamFollower>(
      std::move(pass), rpc::FollowOptions{.name = "notification stream", .retry_delay = std::chrono::seconds(kRetrySeconds),
                                          .log = nullptr, .clock = &clock_});
}

void Notificator::Stop() {
  // There is no follower before Incoming. After an explicit Stop the destructor calls this again,
  // so the follower's Stop is reached twice.
  if (follower_) follower_->Stop();
}

}  // namespace netkeeperd::clients
