/*
 * Reads the player's notification stream and passes on the messages whose type is kPlayerMode. The
 * constructor dials, builds the stub and gives StreamFollower a callback; each call of it opens
 * the stream once, reads it to its end and returns the classified outcome. Send can hold the
 * reader until the listener takes a message, so the channel has to be closed before the client is
 * destroyed.
 */
#include "src/player.h"

#include <grpcpp/grpcpp.h>

#include "basekit/logger.h"
#include "rpc/dial.h"
#include "rpc/follower.h"
#include "rpc/status.h"
#include "tuneplay.grpc.pb.h"

namespace labelsmith {

struct TuneplayClient::Connection {
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<tuneplayproto::TuneplayService::Stub> client;
};

namespace {

constexpr std::string_view kPlayerMode = "PlayerMode";

// One opening of the notification stream, read to its end, with the log lines of each outcome.
rpc::StreamOutcome ReadNotifications(tuneplayproto::TuneplayService::Stub& client, grpc::ClientContext* context,
                                     PlayerNotifications& receiver, basekit::Logger& log) {
  // Opening returns a reader even when the server cannot be reached; the failure shows in Read and
  // Finish.
  auto stream = client.NotificationStream(context, tuneplayproto::EmptyMessage());
  std::size_t messages = 0;
  tuneplayproto::MPDNotification notification;
  while (stream->Read(&notification)) {
    // A C++ stream shows that it is open with its first message, or with an orderly end.
    if (messages++ == 0) log.Info("Connection re-established with notification stream");
    if (notification.messagetype() == kPlayerMode) receiver.Send(std::move(notification));
    // A moved-from message has unspecified content, so it is cleared before the next Read reuses
    // it.
    notification.Clear();
  }
  // Read returns false for an orderly end and for an error alike; the status from Finish tells
  // them apart.
  const grpc::Status status = stream->Finish();
  const rpc::StreamOutcome outcome = rpc::Classify(status, messages);
  if (status.error_code() == grpc::StatusCode::CANCELLED) return outcome;  // stopping
  if (outcome.kind == rpc::StreamOutcome::Kind::kOpenFailed) {
    log.Error("Cannot open notification stream : %+v", outcome.error);
    log.Info("Retrying to open notification stream in %d seconds ...", kPlayerRetryDelay.count());
  } else if (status.ok()) {
    if (messages == 0) log.Info("Connection re-established with notification stream");
    log.Warning("Notification stream closed by the server (EOF)");
  } else {
    log.Error("Cannot fetch notification from stream : %+v", rpc::StatusText(status));
  }
  return outcome;
}

}  // namespace

TuneplayClient::TuneplayClient(std::string address, PlayerNotifications& receiver, basekit::Logger& log,
                               basekit::Clock* clock)
    : addr_(std::move(address)), conn_(std::make_unique<Connection>()) {
  conn_->channel = rpc::Dial(addr_);
  conn_->client = tuneplayproto::TuneplayService::NewStub(conn_->channel);
  log.Info("Started notification client routine for incoming messages");
  // The callback keeps this raw pointer, which stays valid because conn_ outlives incoming_.
  auto* client = conn_->client.get();
  incoming_ = std::make_unique<rpc::StreamFollower>(
      [client, &receiver, &log](grpc::ClientContext* context) {
        return ReadNotifications(*client, context, receiver, log);
      },
      rpc::FollowOptions{.name = "notification stream",
                         .retry_delay = kPlayerRetryDelay,
                         .log = nullptr,  // the pass logs its own lines, in the player client's words
                         .clock = clock});
  log.Info("Built new Tuneplay client");
}

TuneplayClient::~TuneplayClient() { incoming_.reset(); }

}  // namespace labelsmith
