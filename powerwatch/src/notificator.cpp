/*
 * Runs one lambda per opening of the notification stream, driven by a StreamFollower. Each pass
 * reads until the stream ends, filters out the module's power messages, stores the state in an
 * atomic and forwards it to the reset queue if there is one. The outcome it returns tells the
 * follower how the pass ended. Stop works through two paths: the stop token for a wait on the
 * queue, and the follower for the stream itself.
 */
#include "src/notificator.h"

#include <grpcpp/grpcpp.h>

#include "handler.grpc.pb.h"
#include "rpc/dial.h"
#include "rpc/follower.h"
#include "rpc/status.h"

namespace powerwatch {
namespace {

using namespace std::chrono_literals;

// Used in the log text only; the delay that counts is retry_delay in the constructor, so keep the
// two equal.
constexpr auto kRetrySeconds = 10;

// How a notification shows in the log: its fields with their names.
struct Shown {
  // A reference, not a copy: a Shown must not outlive the notification it was made from.
  const protofiles::Notification& n;
};
basekit::Fields FormatFields(const Shown& shown) {
  const auto& n = shown.n;
  return {{"MessageType", n.messagetype()}, {"Path", n.path()},           {"ValueType", n.valuetype()},
          {"Value", n.value()},             {"Subsystem", n.subsystem()}, {"Priority", protofiles::Notification::Priorities_Name(n.priority())}};
}

}  // namespace

struct NotificatorClient::Stub {
  // The dialled channel is not stored here; the gRPC stub holds a shared reference that keeps it
  // open.
  explicit Stub(const std::string& address) : client(protofiles::NotificationService::NewStub(rpc::Dial(address))) {}
  std::unique_ptr<protofiles::NotificationService::Stub> client;
};

NotificatorClient::NotificatorClient(std::string address, basekit::Channel<bool>* reset, basekit::Logger& log,
                                     basekit::Clock& clock)
    : address_(std::move(address)), reset_(reset), log_(log), stub_(std::make_unique<Stub>(address_)) {
  log_.Info("Started notification client routine for incoming messages");
  auto pass = [this](grpc::ClientContext* context) {
    protofiles::EmptyMessage request;
    auto reader = stub_->client->OpenNotificationStream(context, request);
    std::size_t messages = 0;
    protofiles::Notification notification;
    while (reader->Read(&notification)) {
      // Counted per pass and before the filter, so the line appears once for each stream that
      // delivers a message of any kind, the very first included.
      if (++messages == 1) log_.Info("Connection re-established with notification stream");
      if (notification.messagetype() != "Power" || notification.subsystem() != "MICROCONTROLLER") continue;
      log_.Info("Arrived Module Power notification : %+v", Shown{notification});
      // The value is text, and a '1' anywhere in it means on: "1" gives true, "0" gives false.
      const bool on = notification.value().find('1') != std::string::npos;
      // Stored before the Send, which may wait for the reset task, so GetPowerStatus shows the new
      // state without that delay.
      module_power_status_.store(on);
      if (reset_ != nullptr) reset_->Send(on, stop_.get_token());
    }
    const grpc::Status status = reader->Finish();
    const rpc::StreamOutcome outcome = rpc::Classify(status, messages);
    // Finish has to come before this check, because a gRPC reader must be finished even when its
    // call was cancelled.
    if (stop_.stop_requested()) return outcome;  // cancelled by Stop: nothing to report
    if (outcome.kind == rpc::StreamOutcome::Kind::kOpenFailed) {
      log_.Error("Cannot open notification stream : %+v", outcome.error);
      log_.Info("Retrying to open notification stream in %d seconds ...", kRetrySeconds);
    } else if (status.ok()) {
      log_.Warning("Notification stream closed by the server (EOF)");
    } else {
      log_.Error("Cannot fetch notification from stream : %+v", rpc::StatusText(status));
    }
    return outcome;
  };
  follower_ = std::make_unique<rpc::StreamFollower>(
      std::move(pass), rpc::FollowOptions{.name = "notification stream", .retry_delay = 10s, .log = nullptr, .clock = &clock});
  log_.Info("Built new notificator client");
}

NotificatorClient::~NotificatorClient() { Stop(); }

// The token goes first: a pass waiting in Send is released by it, and one that ends because of the
// stop then finds stop_requested set and logs no false stream error.
void NotificatorClient::Stop() {
  stop_.request_stop();
  if (follower_) follower_->Stop();
}

}  // namespace powerwatch
