#include <grpcpp/grpcpp.h>

#include "basekit/format.h"
#include "basekit/logger.h"
#include "basekit/text.h"
#include "clients/deadlines.h"
#include "clients/service_clients.h"
#include "rpc/call.h"
#include "rpc/dial.h"
#include "tuneplay.grpc.pb.h"

namespace cloudlink {

namespace pb = ::tuneplayproto;
using Player = pb::TuneplayService::Stub;

namespace {

constexpr std::size_t kTitleLimit = 128;

bool IsWordByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Logs a failed call with its message and gives the outcome.
template <class Reply>
basekit::Result<void> Logged(const basekit::Result<Reply>& reply, basekit::Logger& log, const std::string& line) {
  if (!reply) log.Error("%s : %+v", line, reply.error());
  return rpc::Outcome(reply);
}

}  // namespace

std::string PlayerModeName(const std::string& mode) {
  if (basekit::ToLower(mode) == "usb") return "USB";
  std::string name = mode;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool starts_word = i == 0 || !IsWordByte(name[i - 1]);
    if (starts_word && name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 'a' + 'A');
  }
  return name;
}

struct TuneplayClient::Stub {
  std::unique_ptr<Player> player;
};

TuneplayClient::TuneplayClient(const std::string& address, basekit::Logger& log)
    : log_(log), stub_(std::make_unique<Stub>(Stub{pb::TuneplayService::NewStub(rpc::Dial(address))})) {}

TuneplayClient::~TuneplayClient() = default;

basekit::Result<void> TuneplayClient::Play() {
  pb::Integer from_here;
  from_here.set_value(-1);
  return Logged(rpc::Call(*stub_->player, &Player::Play, from_here, kCallDeadline), log_, "Cannot play player");
}

basekit::Result<void> TuneplayClient::Stop() {
  return Logged(rpc::Call(*stub_->player, &Player::Stop, pb::EmptyMessage(), kCallDeadline), log_,
                "Cannot stop player");
}

basekit::Result<void> TuneplayClient::PlayPause(bool resume) {
  pb::Boolean request;
  request.set_value(!resume);
  return Logged(rpc::Call(*stub_->player, &Player::PauseResume, request, kCallDeadline), log_,
                "Cannot play/pause player");
}

basekit::Result<void> TuneplayClient::SetMode(const std::string& mode) {
  if (mode.empty()) return basekit::Fail("empty mode is not valid");
  pb::String request;
  request.set_value(PlayerModeName(mode));
  return Logged(rpc::Call(*stub_->player, &Player::SetMode, request, kCallDeadline), log_,
                basekit::Format("Cannot set player mode to %s", request.value()));
}

basekit::Result<void> TuneplayClient::SetVolume(std::int64_t volume) {
  if (volume < 0 || volume > 100) return basekit::Fail(basekit::Format("volume value %d out of bounds", volume));
  pb::Volume request;
  request.set_value(static_cast<std::int32_t>(volume));
  return Logged(rpc::Call(*stub_->player, &Player::SetVolume, request, kCallDeadline), log_,
                basekit::Format("Cannot set volume to %d", volume));
}

basekit::Result<void> TuneplayClient::SetSeek(std::int64_t position) {
  pb::Integer request;
  request.set_value(static_cast<std::int32_t>(position));
  return Logged(rpc::Call(*stub_->player, &Player::Seek, request, kCallDeadline), log_,
                basekit::Format("Cannot set seek to %d", position));
}

basekit::Result<void> TuneplayClient::Next() {
  return Logged(rpc::Call(*stub_->player, &Player::Next, pb::EmptyMessage(), kCallDeadline), log_,
                "Cannot go to next track in player");
}

basekit::Result<void> TuneplayClient::Previous() {
  return Logged(rpc::Call(*stub_->player, &Player::Previous, pb::EmptyMessage(), kCallDeadline), log_,
                "Cannot go to previous track in player");
}

basekit::Result<std::string> TuneplayClient::GetPlayerState() {
  auto status = rpc::Call(*stub_->player, &Player::Status, pb::EmptyMessage(), kCallDeadline);
  if (!status) {
    log_.Error("Cannot get MPD player status : %+v", status.error());
    return std::unexpected(status.error());
  }
  return status->state();
}

basekit::Result<std::string> TuneplayClient::GetPlayerMode() {
  auto mode = rpc::Call(*stub_->player, &Player::GetMode, pb::EmptyMessage(), kCallDeadline);
  if (!mode) {
    log_.Error("Cannot get player mode : %+v", mode.error());
    return std::unexpected(mode.error());
  }
  return mode->value();
}

basekit::Result<PlayerStatus> TuneplayClient::GetPlayerStatus() {
  auto status = rpc::Call(*stub_->player, &Player::Status, pb::EmptyMessage(), kCallDeadline);
  if (!status) {
    log_.Error("Cannot get player status : %+v", status.error());
    return std::unexpected(status.error());
  }
  return PlayerStatus{.State = status->state(), .Volume = status->volume(), .Seek = status->seek()};
}

basekit::Result<PlayerTrack> TuneplayClient::GetCurrentTrack() {
  auto track = rpc::Call(*stub_->player, &Player::Current, pb::EmptyMessage(), kCallDeadline);
  if (!track) {
    log_.Error("Cannot get current track : %+v", track.error());
    return std::unexpected(track.error());
  }
  std::string title = track->title();
  if (title.size() > kTitleLimit) title = title.substr(0, kTitleLimit) + "...";
  return PlayerTrack{.Title = std::move(title), .Duration = track->duration()};
}

basekit::Result<std::int64_t> TuneplayClient::GetPlaylistInfo() {
  auto playlist = rpc::Call(*stub_->player, &Player::PlaylistInfo, pb::EmptyMessage(), kCallDeadline);
  if (!playlist) {
    log_.Error("Cannot get playlist info : %+v", playlist.error());
    return std::unexpected(playlist.error());
  }
  return playlist->files_size();
}

std::unique_ptr<TuneplayClient> NewTuneplayClient(const std::string& address, basekit::Logger& log) {
  auto client = std::make_unique<TuneplayClient>(address, log);
  log.Info("Built new Tuneplay client");
  return client;
}

}  // namespace cloudlink
