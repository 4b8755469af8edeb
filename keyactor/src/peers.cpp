/*
 * Wraps the gRPC services of the HAL, Bluetooth, player and hub in plain calls that return a
 * Result. Each unary method passes a request and a stub method to CallBy, then either picks fields
 * out of the reply or drops it through Done. All of them but Broadcast carry the caller's
 * deadline. FollowNotifications is the streaming side: it returns a follower that reads the hub's
 * stream and passes each notification on as a Notice. The follower borrows the hub stub, so Peers
 * has to outlive it.
 */
#include "src/peers.h"

#include <grpcpp/grpcpp.h>

#include <atomic>

#include "handler.grpc.pb.h"
#include "internal_proto_btwarden.grpc.pb.h"
#include "basekit/clock.h"
#include "basekit/format.h"
#include "basekit/logger.h"
#include "rpc/dial.h"
#include "rpc/follower.h"
#include "rpc/status.h"
#include "service.grpc.pb.h"
#include "tuneplay.grpc.pb.h"

namespace keyactor {
namespace {

using namespace std::chrono_literals;

// One blocking unary call. Request and Reply are deduced from the method pointer alone, as
// type_identity_t keeps the request argument out of the deduction. With an empty deadline none is
// set, and the call may wait as long as the server takes.
template <class Stub, class Request, class Reply>
basekit::Result<Reply> CallBy(Stub& stub, grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Reply*),
                              const std::type_identity_t<Request>& request, std::optional<Deadline> deadline) {
  // A ClientContext serves a single RPC and cannot be reused, so each call makes its own.
  grpc::ClientContext context;
  if (deadline) context.set_deadline(*deadline);
  Reply reply;
  if (auto status = (stub.*method)(&context, request, &reply); !status.ok()) return std::unexpected(rpc::ToError(status));
  return reply;
}

// For replies whose content does not matter: an error passes through, a success becomes an empty
// result.
template <class Reply>
basekit::Result<void> Done(const basekit::Result<Reply>& reply) {
  if (!reply) return std::unexpected(reply.error());
  return {};
}

Notice FromProto(const protofiles::Notification& n) {
  // Filled by position, in the field order that DongleNotice spells out: type, path, value type,
  // value, subsystem, priority.
  return {n.messagetype(), n.path(), n.valuetype(), n.value(), n.subsystem(), static_cast<int>(n.priority())};
}

}  // namespace

struct Peers::Stubs {
  explicit Stubs(const PeerAddresses& a)
      : hal_channel(rpc::Dial(a.hal)),
        device(serverProtoFiles::DeviceFunctions::NewStub(hal_channel)),
        dsp(serverProtoFiles::DspFunctions::NewStub(hal_channel)),
        bluetooth(btwarden::BTWarden::NewStub(rpc::Dial(a.bluetooth))),
        player(tuneplayproto::TuneplayService::NewStub(rpc::Dial(a.player))),
        hub(protofiles::NotificationService::NewStub(rpc::Dial(a.notification))) {}

  // Members are built in declaration order, and device and dsp are made from this channel, so it
  // must stay the first member.
  std::shared_ptr<grpc::Channel> hal_channel;  // both HAL services share one connection
  std::unique_ptr<serverProtoFiles::DeviceFunctions::Stub> device;
  std::unique_ptr<serverProtoFiles::DspFunctions::Stub> dsp;
  std::unique_ptr<btwarden::BTWarden::Stub> bluetooth;
  std::unique_ptr<tuneplayproto::TuneplayService::Stub> player;
  std::unique_ptr<protofiles::NotificationService::Stub> hub;
};

Peers::Peers(const PeerAddresses& addresses) : stubs_(std::make_unique<Stubs>(addresses)) {}
// Defaulted here, where Stubs is complete: the unique_ptr needs the full type to delete it.
Peers::~Peers() = default;

basekit::Result<std::string> Peers::GetPower(Deadline deadline) {
  auto reply = CallBy(*stubs_->device, &serverProtoFiles::DeviceFunctions::Stub::GetPower,
                      serverProtoFiles::EmptyRequest(), deadline);
  if (!reply) return std::unexpected(reply.error());
  return reply->result();
}

basekit::Result<void> Peers::Power(const std::string& parameter, Deadline deadline) {
  serverProtoFiles::SingleParameterRequest request;
  request.set_parameter(parameter);
  return Done(CallBy(*stubs_->device, &serverProtoFiles::DeviceFunctions::Stub::Power, request, deadline));
}

basekit::Result<void> Peers::SetGain(const std::string& section, const std::string& channel, const std::string& block,
                                     float gain, Deadline deadline) {
  serverProtoFiles::DSPSetRequest request;
  request.set_section(section);
  request.set_channel(channel);
  request.set_block(block);
  request.set_parameter("GAIN");
  // The gain travels as text with six decimals: -12.5 goes out as "-12.500000", a form that the
  // executor's ParseFloat32 reads.
  request.set_value(basekit::Format("%f", gain));
  return Done(CallBy(*stubs_->dsp, &serverProtoFiles::DspFunctions::Stub::SetValue, request, deadline));
}

basekit::Result<bool> Peers::AdapterPowered(Deadline deadline) {
  auto reply = CallBy(*stubs_->bluetooth, &btwarden::BTWarden::Stub::GetAdapterStatus, btwarden::EmptyRequest(), deadline);
  if (!reply) return std::unexpected(reply.error());
  return reply->powered();
}

basekit::Result<void> Peers::BluetoothPowerOn(Deadline deadline) {
  return Done(CallBy(*stubs_->bluetooth, &btwarden::BTWarden::Stub::PowerOn, btwarden::EmptyRequest(), deadline));
}

basekit::Result<void> Peers::DiscoverableOn(Deadline deadline) {
  return Done(CallBy(*stubs_->bluetooth, &btwarden::BTWarden::Stub::DiscoverableOn, btwarden::EmptyRequest(), deadline));
}

basekit::Result<void> Peers::PairableOn(Deadline deadline) {
  return Done(CallBy(*stubs_->bluetooth, &btwarden::BTWarden::Stub::PairableOn, btwarden::EmptyRequest(), deadline));
}

basekit::Result<std::string> Peers::GetMode(Deadline deadline) {
  auto reply = CallBy(*stubs_->player, &tuneplayproto::TuneplayService::Stub::GetMode, tuneplayproto::EmptyMessage(), deadline);
  if (!reply) return std::unexpected(reply.error());
  return reply->value();
}

basekit::Result<PlayerStatus> Peers::Status(Deadline deadline) {
  auto reply = CallBy(*stubs_->player, &tuneplayproto::TuneplayService::Stub::Status, tuneplayproto::EmptyMessage(), deadline);
  if (!reply) return std::unexpected(reply.error());
  return PlayerStatus{reply->playlistlength(), reply->state()};
}

basekit::Result<void> Peers::Play(int position, Deadline deadline) {
  tuneplayproto::Integer request;
  request.set_value(position);
  return Done(CallBy(*stubs_->player, &tuneplayproto::TuneplayService::Stub::Play, request, deadline));
}

basekit::Result<void> Peers::PauseResume(bool pause, Deadline deadline) {
  tuneplayproto::Boolean request;
  request.set_value(pause);
  return Done(CallBy(*stubs_->player, &tuneplayproto::TuneplayService::Stub::PauseResume, request, deadline));
}

basekit::Result<std::string> Peers::CurrentPath(Deadline deadline) {
  auto reply = CallBy(*stubs_->player, &tuneplayproto::TuneplayService::Stub::Current, tuneplayproto::EmptyMessage(), deadline);
  if (!reply) return std::unexpected(reply.error());
  return reply->path();
}

basekit::Result<void> Peers::Next(Deadline deadline) {
  return Done(CallBy(*stubs_->player, &tuneplayproto::TuneplayService::Stub::Next, tuneplayproto::EmptyMessage(), deadline));
}

basekit::Result<void> Peers::Previous(Deadline deadline) {
  return Done(CallBy(*stubs_->player, &tuneplayproto::TuneplayService::Stub::Previous, tuneplayproto::EmptyMessage(), deadline));
}

basekit::Result<int> Peers::GetVolume(Deadline deadline) {
  auto reply = CallBy(*stubs_->player, &tuneplayproto::TuneplayService::Stub::GetVolume, tuneplayproto::EmptyMessage(), deadline);
  if (!reply) return std::unexpected(reply.error());
  return reply->value();
}

basekit::Result<void> Peers::SetVolume(int volume, Deadline deadline) {
  tuneplayproto::Volume request;
  request.set_value(volume);
  return Done(CallBy(*stubs_->player, &tuneplayproto::TuneplayService::Stub::SetVolume, request, deadline));
}

// Passes no deadline, so it returns only when the hub answers or the call fails; it is not a call
// to make with a lock held.
basekit::Result<void> Peers::Broadcast(const Notice& notice) {
  protofiles::Notification request;
  request.set_messagetype(notice.message_type);
  request.set_path(notice.path);
  request.set_valuetype(notice.value_type);
  request.set_value(notice.value);
  request.set_subsystem(notice.subsystem);
  // The number is cast without a check, the reverse of FromProto, so the caller has to give a
  // value of the Priorities enum.
  request.set_priority(static_cast<protofiles::Notification::Priorities>(notice.priority));
  return Done(CallBy(*stubs_->hub, &protofiles::NotificationService::Stub::BroadcastNotification, request, std::nullopt));
}

namespace {

// Ties the hub's stream to rpc::StreamFollower, which is given Pass as the work of one connection.
// hub_ and log_ are borrowed and must outlive the object. The callback runs inside Pass, so a slow
// one holds up the next read.
class StreamFollowerOf final : public Peers::Follower {
 public:
  StreamFollowerOf(protofiles::NotificationService::Stub& hub, std::function<void(const Notice&)> on_notice,
                   basekit::Logger& log, basekit::Clock& clock)
      : hub_(hub), on_notice_(std::move(on_notice)), log_(log) {
    // The lambda holds this, so the object must stay at the address where it was built.
    auto pass = [this](grpc::ClientContext* context) { return Pass(context); };
    follower_ = std::make_unique<rpc::StreamFollower>(
        std::move(pass), rpc::FollowOptions{.name = "notification stream", .retry_delay = 10s, .log = nullptr, .clock = &clock});
  }
  ~StreamFollowerOf() override { Stop(); }

  // The flag goes up first, so that a Pass ended by the stop does not log it as a broken stream.
  // Runs twice when the owner stops the follower and then destroys it, as Executor does.
  void Stop() override {
    stopping_ = true;
    if (follower_) follower_->Stop();
  }

 private:
  rpc::StreamOutcome Pass(grpc::ClientContext* context) {
    auto reader = hub_.OpenNotificationStream(context, protofiles::EmptyMessage());
    std::size_t messages = 0;
    protofiles::Notification notification;
    // Read returns false at the end of the stream as well as on a failure; Finish, which has to
    // come after that, tells the two apart.
    while (reader->Read(&notification)) {
      // Logged on the first message and not at the opening, because having a reader does not yet
      // show that the server is there.
      if (++messages == 1) log_.Info("connection re-established with notification stream");
      on_notice_(FromProto(notification));
    }
    const grpc::Status status = reader->Finish();
    const rpc::StreamOutcome outcome = rpc::Classify(status, messages);
    if (stopping_) return outcome;
    if (outcome.kind == rpc::StreamOutcome::Kind::kOpenFailed) {
      log_.Error("cannot open notification stream : %+v", outcome.error);
      // The 10 repeats retry_delay from the constructor; the two have to be changed together.
      log_.Info("retrying to open notification stream in %d sec ...", 10);
    } else if (status.ok()) {
      log_.Warning("notification stream closed by the server");
    } else {
      log_.Error("cannot fetch notification from stream : %+v", rpc::StatusText(status));
    }
    return outcome;
  }

  protofiles::NotificationService::Stub& hub_;
  std::function<void(const Notice&)> on_notice_;
  basekit::Logger& log_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<rpc::StreamFollower> follower_;  // last: reads once everything above is ready
};

}  // namespace

std::unique_ptr<Peers::Follower> Peers::FollowNotifications(std::function<void(const Notice&)> on_notice,
                                                            basekit::Logger& log, basekit::Clock& clock) {
  return std::make_unique<StreamFollowerOf>(*stubs_->hub, std::move(on_notice), log, clock);
}

}  // namespace keyactor

namespace keyactor {

// True gives the value {"USB": "CONNECTED"}. The message type is not "dsp", so Executor::OnNotice
// drops this notice should the hub send it back.
Notice DongleNotice(bool connected) {
  return {.message_type = "KEYACTOR",
          .path = "DONGLE",
          .value_type = "Object",
          .value = connected ? R"({"USB": "CONNECTED"})" : R"({"USB": "DISCONNECTED"})",
          .subsystem = "KEYACTOR",
          .priority = 1};
}

}  // namespace keyactor
