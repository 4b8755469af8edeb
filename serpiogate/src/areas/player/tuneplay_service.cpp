/*
 * Turns the service's methods into gRPC calls to the player: arguments are packed into a request
 * message, UnaryCall sends it through the stub, and the reply is unpacked into a plain value or
 * record. Calls with an empty reply go through Impl::Set and Do, boolean settings are read through
 * Get, and a failed call's error is handed on as it came. The _v2 methods send nothing of their
 * own but combine the single-value methods. Init must succeed before any call, since the stub they
 * share is null until then.
 */
#include "areas/player/tuneplay_service.h"

#include <grpcpp/grpcpp.h>

#include <utility>

#include "frame/client.h"
#include "frame/partial_update.h"
#include "jsontext/writer.h"
#include "tuneplay.grpc.pb.h"
#include "ws/relay.h"

namespace serpiogate::player {
namespace {

namespace tp = ::tuneplayproto;
using Stub = tp::TuneplayService::Stub;

// Stub method pointers of the two shapes that Impl calls generically. Req is deduced from both the
// method and the message passed with it, so pairing a method with the wrong request type does not
// compile.
template <class Req>
using Setter = grpc::Status (Stub::*)(grpc::ClientContext*, const Req&, tp::EmptyMessage*);
using FlagGetter = grpc::Status (Stub::*)(grpc::ClientContext*, const tp::EmptyMessage&, tp::Boolean*);

// This helper and the three after it wrap a bare value in the message type its RPC takes, which
// lets most setters stay a single expression.
tp::Boolean Flag(bool value) {
  tp::Boolean flag;
  flag.set_value(value);
  return flag;
}

tp::Integer Number(std::int32_t value) {
  tp::Integer number;
  number.set_value(value);
  return number;
}

tp::String Text(const std::string& value) {
  tp::String text;
  text.set_value(value);
  return text;
}

tp::SnapcastHostnameRequest Host(const std::string& hostname) {
  tp::SnapcastHostnameRequest request;
  request.set_hostname(hostname);
  return request;
}

// Designated initializers must follow the member order of AudioFileResponse, so reordering that
// record is a compile error here rather than a silent mix-up of fields.
AudioFileResponse GrpcAudioFileToAudioFile(const tp::AudioFile& file) {
  return {.Path = file.path(), .Title = file.title(), .Album = file.album(), .Artist = file.artist(),
          .Duration = file.duration(), .Date = file.date(), .Genre = file.genre(), .Track = file.track(),
          .Cover = file.cover()};
}

// Keeps the order of the reply; an empty list gives an empty vector.
std::vector<AudioFileResponse> Files(const google::protobuf::RepeatedPtrField<tp::AudioFile>& files) {
  std::vector<AudioFileResponse> out;
  out.reserve(files.size());
  for (const auto& file : files) out.push_back(GrpcAudioFileToAudioFile(file));
  return out;
}

PlayerStatusResponse GrpcStatusToStatus(const tp::MPDStatus& s) {
  return {.PlaylistLength = s.playlistlength(), .Random = s.random(), .Repeat = s.repeat(), .Single = s.single(),
          .State = s.state(), .Volume = s.volume(), .Seek = s.seek(), .SongPosition = s.songposition(),
          .SongId = s.songid(), .NextSongPosition = s.nextsongposition(), .NextSongId = s.nextsongid()};
}

// The relay's converter, applied to a notification before it reaches the hub. The initialization
// is positional, so the three values must stay in the member order of PlayerNotification.
basekit::Result<std::string> NotificationJson(const tp::MPDNotification& n) {
  return jsontext::Marshal(PlayerNotification{n.messagetype(), n.path(), n.value()});
}

}  // namespace

// Member order matters: members are destroyed in reverse, so the relay stops before the stub that
// its callback points to is freed.
struct TuneplayService::Impl {
  std::unique_ptr<Stub> stub;
  std::unique_ptr<StreamRelay<tp::MPDNotification>> notifications;

  // Drops the empty reply, so success carries no value and failure carries UnaryCall's error
  // unchanged.
  template <class Req>
  basekit::Result<void> Set(Setter<Req> method, const Req& request) {
    auto reply = UnaryCall(*stub, method, request);
    if (!reply) return std::unexpected(reply.error());
    return {};
  }
  basekit::Result<void> Do(Setter<tp::EmptyMessage> method) { return Set(method, tp::EmptyMessage()); }
  // A setting that is off comes back as a successful result holding false, so callers must test
  // the Result itself before the bool inside it.
  basekit::Result<bool> Get(FlagGetter method) {
    auto reply = UnaryCall(*stub, method, tp::EmptyMessage());
    if (!reply) return std::unexpected(reply.error());
    return reply->value();
  }
};

TuneplayService::TuneplayService() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
TuneplayService::~TuneplayService() = default;

basekit::Result<void> TuneplayService::Init() {
  auto channel = ConnectService("TUNEPLAY");
  if (!channel) return std::unexpected(channel.error());
  // The stub shares ownership of the channel, so the connection outlives the local variable.
  impl_->stub = tp::TuneplayService::NewStub(*channel);
  return {};
}

// Call only after a successful Init: the callback captures the raw stub pointer as it is now, so
// the stub must not be replaced while the relay runs. The hub must outlive the relay as well.
void TuneplayService::RelayNotifications(WebsocketGateway& hub) {
  auto* stub = impl_->stub.get();
  impl_->notifications = std::make_unique<StreamRelay<tp::MPDNotification>>(
      [stub](grpc::ClientContext* context) { return stub->NotificationStream(context, tp::EmptyMessage()); },
      NotificationJson, hub,
      StreamRelay<tp::MPDNotification>::Options{.stream_capacity = 0, .name = "NotificationStream"});
}

// ---- Playback, library and playlist ----------------------------------------------------------------

basekit::Result<std::string> TuneplayService::GetMode() {
  // Written out because Impl::Get accepts only RPCs that reply with a tp::Boolean, and the mode is
  // text.
  auto reply = UnaryCall(*impl_->stub, &Stub::GetMode, tp::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  return reply->value();
}

basekit::Result<void> TuneplayService::SetMode(const std::string& mode) { return impl_->Set(&Stub::SetMode, Text(mode)); }

// The index goes out as given, -1 included. The reply describes one file and is converted the same
// way as the entries of the library and the playlist.
basekit::Result<AudioFileResponse> TuneplayService::Play(std::int32_t index) {
  auto reply = UnaryCall(*impl_->stub, &Stub::Play, Number(index));
  if (!reply) return std::unexpected(reply.error());
  return GrpcAudioFileToAudioFile(*reply);
}

// One RPC covers both directions, with the flag choosing between them.
basekit::Result<void> TuneplayService::PauseResume(bool pause) { return impl_->Set(&Stub::PauseResume, Flag(pause)); }
basekit::Result<void> TuneplayService::Stop() { return impl_->Do(&Stub::Stop); }
basekit::Result<void> TuneplayService::Next() { return impl_->Do(&Stub::Next); }
basekit::Result<void> TuneplayService::Previous() { return impl_->Do(&Stub::Previous); }
basekit::Result<void> TuneplayService::Update() { return impl_->Do(&Stub::Update); }
basekit::Result<void> TuneplayService::Clear() { return impl_->Do(&Stub::Clear); }
// The empty reply carries no verdict, so the success of the call is itself the answer.
basekit::Result<void> TuneplayService::IsReady() { return impl_->Do(&Stub::IsReady); }

// Has three outcomes, unlike IsReady: an error when the call fails, otherwise true or false as the
// reply's ok field says.
basekit::Result<bool> TuneplayService::Ping() {
  auto reply = UnaryCall(*impl_->stub, &Stub::Ping, tp::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  return reply->ok();
}

basekit::Result<void> TuneplayService::Seek(std::int32_t position) { return impl_->Set(&Stub::Seek, Number(position)); }

basekit::Result<std::int32_t> TuneplayService::GetVolume() {
  auto reply = UnaryCall(*impl_->stub, &Stub::GetVolume, tp::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  return reply->value();
}

// This RPC takes its own Volume message and not the Integer of Seek and Play, so Number does not
// fit here.
basekit::Result<void> TuneplayService::SetVolume(std::int32_t volume) {
  tp::Volume request;
  request.set_value(volume);
  return impl_->Set(&Stub::SetVolume, request);
}

basekit::Result<bool> TuneplayService::GetRandom() { return impl_->Get(&Stub::GetRandom); }
basekit::Result<void> TuneplayService::SetRandom(bool on) { return impl_->Set(&Stub::SetRandom, Flag(on)); }
basekit::Result<bool> TuneplayService::GetRepeat() { return impl_->Get(&Stub::GetRepeat); }
basekit::Result<void> TuneplayService::SetRepeat(bool on) { return impl_->Set(&Stub::SetRepeat, Flag(on)); }
// Has no matching getter; the current value is read back as Single through GetStatus.
basekit::Result<void> TuneplayService::SetSingle(bool on) { return impl_->Set(&Stub::SetSingle, Flag(on)); }
basekit::Result<bool> TuneplayService::GetAutostart() { return impl_->Get(&Stub::GetAutostart); }
basekit::Result<void> TuneplayService::SetAutostart(bool on) { return impl_->Set(&Stub::SetAutostart, Flag(on)); }
basekit::Result<bool> TuneplayService::GetDemoMode() { return impl_->Get(&Stub::GetDemoMode); }
basekit::Result<void> TuneplayService::SetDemoMode(bool on) { return impl_->Set(&Stub::SetDemoMode, Flag(on)); }

basekit::Result<AudioLibraryResponse> TuneplayService::GetLibrary() {
  auto reply = UnaryCall(*impl_->stub, &Stub::Library, tp::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  return AudioLibraryResponse{reply->location(), Files(reply->files())};
}

basekit::Result<PlaylistResponse> TuneplayService::GetPlaylist() {
  auto reply = UnaryCall(*impl_->stub, &Stub::PlaylistInfo, tp::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  return PlaylistResponse{reply->name(), Files(reply->files())};
}

basekit::Result<AudioFileResponse> TuneplayService::GetCurrent() {
  auto reply = UnaryCall(*impl_->stub, &Stub::Current, tp::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  return GrpcAudioFileToAudioFile(*reply);
}

basekit::Result<void> TuneplayService::AddRadio(const std::string& entry) {
  return impl_->Set(&Stub::AddRadio, Text(entry));
}

// DeletePlaylist_v2 also ends here, so its position and this index mean the same to the player.
basekit::Result<void> TuneplayService::RemoveRadio(std::int32_t index) {
  return impl_->Set(&Stub::RemoveRadio, Number(index));
}

// ---- Whole records of the second route form -------------------------------------------------------

basekit::Result<PlayerStatusResponse> TuneplayService::GetStatus() {
  auto reply = UnaryCall(*impl_->stub, &Stub::Status, tp::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  return GrpcStatusToStatus(*reply);
}

// Nothing is rolled back. With Volume 30, Seek 90 and Random true given, SetVolume(30) goes first;
// if Seek(90) then fails, the volume change stays, SetRandom is not called, and the caller gets
// the error of Seek.
basekit::Result<void> TuneplayService::SetStatus_v2(const PlayerStatusDto& status) {
  return ApplyGiven(Given(status.Volume, [this](std::int32_t volume) { return SetVolume(volume); }),
                    Given(status.Seek, [this](std::int32_t position) { return Seek(position); }),
                    Given(status.Random, [this](bool on) { return SetRandom(on); }),
                    Given(status.Repeat, [this](bool on) { return SetRepeat(on); }),
                    Given(status.Single, [this](bool on) { return SetSingle(on); }));
}

// Makes two calls one after the other, so the values can stem from slightly different moments. A
// failed demo call returns before autostart is asked for.
basekit::Result<PlayerSettingsResponse> TuneplayService::GetSettings_v2() {
  auto demo = GetDemoMode();
  if (!demo) return std::unexpected(demo.error());
  auto autostart = GetAutostart();
  if (!autostart) return std::unexpected(autostart.error());
  return PlayerSettingsResponse{*demo, *autostart};
}

// If Autostart fails, a demo mode set just before it stays in force.
basekit::Result<void> TuneplayService::SetSettings_v2(const PlayerSettingsDto& settings) {
  return ApplyGiven(Given(settings.Demo, [this](bool on) { return SetDemoMode(on); }),
                    Given(settings.Autostart, [this](bool on) { return SetAutostart(on); }));
}

// For example, -1 clears the whole playlist, while 0 goes to RemoveRadio(0). Callers must keep the
// position at or below 2147483647, because the cast keeps only the low 32 bits: 4294967296 would
// arrive as 0.
basekit::Result<void> TuneplayService::DeletePlaylist_v2(std::int64_t position) {
  if (position < 0) return Clear();
  return RemoveRadio(static_cast<std::int32_t>(position));
}

// ---- Snapcast multiroom ---------------------------------------------------------------------------

basekit::Result<tp::MultiroomConfiguration> TuneplayService::GetSnapcastConfiguration() {
  // Handed on as the protobuf message; GetSnapcast_v2 picks its fields for the plain record.
  return UnaryCall(*impl_->stub, &Stub::SnapcastConfiguration, tp::EmptyMessage());
}

basekit::Result<tp::SnapcastClients> TuneplayService::GetSnapcastClients() {
  return UnaryCall(*impl_->stub, &Stub::SnapcastGetClients, tp::EmptyMessage());
}

basekit::Result<void> TuneplayService::SnapcastConnect(const std::string& hostname) {
  return impl_->Set(&Stub::SnapcastConnect, Host(hostname));
}

basekit::Result<void> TuneplayService::SnapcastDisconnect() { return impl_->Do(&Stub::SnapcastDisconnect); }

// Volume and mute travel in one request, so a caller that changes one must also supply the other.
basekit::Result<void> TuneplayService::SetSnapcastClientVolume(const std::string& hostname, std::int32_t volume,
                                                               bool muted) {
  tp::SnapcastClientSetVolumeRequest request;
  request.set_hostname(hostname);
  request.set_volume(volume);
  request.set_muted(muted);
  return impl_->Set(&Stub::SnapcastSetClientVolume, request);
}

// Stays a message because it carries both volume and mute, whereas the latency getter unwraps its
// reply to a bare number.
basekit::Result<tp::SnapcastVolumeResponse> TuneplayService::GetSnapcastClientVolume(const std::string& hostname) {
  return UnaryCall(*impl_->stub, &Stub::SnapcastGetClientVolume, Host(hostname));
}

basekit::Result<void> TuneplayService::SetSnapcastClientLatency(const std::string& hostname, std::int32_t latency) {
  tp::SnapcastClientSetLatencyRequest request;
  request.set_hostname(hostname);
  request.set_latency(latency);
  return impl_->Set(&Stub::SnapcastSetClientLatency, request);
}

basekit::Result<std::int32_t> TuneplayService::GetSnapcastClientLatency(const std::string& hostname) {
  auto reply = UnaryCall(*impl_->stub, &Stub::SnapcastGetClientLatency, Host(hostname));
  if (!reply) return std::unexpected(reply.error());
  return reply->value();
}

// Both replies are fetched before the record is built, so a failure of the second call discards
// the first reply too.
basekit::Result<SnapcastConfigurationResponse> TuneplayService::GetSnapcast_v2() {
  auto configuration = GetSnapcastConfiguration();
  if (!configuration) return std::unexpected(configuration.error());
  auto clients = GetSnapcastClients();
  if (!clients) return std::unexpected(clients.error());
  SnapcastConfigurationResponse record{.Enabled = configuration->enabled(),
                                       .MasterHostname = configuration->masterhostname(),
                                       .Volume = configuration->volume(),
                                       .Muted = configuration->muted(),
                                       .Latency = configuration->latency(),
                                       .Clients = {}};
  // Volume, Latency and Muted exist at both levels: those set above come from the configuration,
  // these from the single client. With no clients the list stays empty.
  for (const auto& c : clients->clients()) {
    record.Clients.push_back({.Name = c.name(), .Latency = c.latency(), .Volume = c.volume(), .Ip = c.ip(),
                              .MAC = c.mac(), .Hostname = c.hostname(), .Id = c.id(), .Muted = c.muted()});
  }
  return record;
}

// Joins two replies: volume 40 unmuted and latency 20 give Latency 20, Volume 40, Muted false.
basekit::Result<VolumeLatencyResponse> TuneplayService::GetSnapcastVolumeLatency_v2(const std::string& hostname) {
  auto volume = GetSnapcastClientVolume(hostname);
  if (!volume) return std::unexpected(volume.error());
  auto latency = GetSnapcastClientLatency(hostname);
  if (!latency) return std::unexpected(latency.error());
  return VolumeLatencyResponse{.Latency = *latency, .Volume = volume->volume(), .Muted = volume->muted()};
}

// Muted is sent only along with a volume. A change with Latency 50 and no Volume makes just the
// latency call and leaves the mute state alone. If the latency call fails after a volume was set,
// the new volume stays.
basekit::Result<void> TuneplayService::SetSnapcastVolumeLatency_v2(const std::string& hostname,
                                                                   const VolumeLatencyDto& change) {
  return ApplyGiven(
      Given(change.Volume,
            [&](std::int32_t volume) { return SetSnapcastClientVolume(hostname, volume, change.Muted); }),
      Given(change.Latency, [&](std::int32_t latency) { return SetSnapcastClientLatency(hostname, latency); }));
}

}  // namespace serpiogate::player
