/*
 * Answers the UpkeeperService calls from flags and version records in one State, with each handler
 * run under mutex_. DeployDownload either completes at once or, with hold_downloads set, stays in
 * progress until FinishDownload or AbortDeployDownload. DoUpdate needs a finished download,
 * DoUpdateViaUSB only the USB flag. Both just raise `updating`: no method here lowers it or
 * changes the installed OS version, so a test does that through Edit.
 */
#include "standins/upkeeper.h"

#include "serve.h"

namespace standins {
namespace {

using namespace upkeeperproto;
using fakegrpc::Answer;
using internal::Refuse;

constexpr std::string_view kService = "/upkeeperproto.UpkeeperService/";

// Sets only the installed versions. `next` is left alone, and DeployDownload refuses as long as
// its OS version is empty.
Upkeeper::State Defaults() {
  Upkeeper::State state;
  state.current.set_osversion("1.0.0");
  state.current.set_microversion("1.0.0");
  state.current.set_dspversion("1.0.0");
  return state;
}

EmptyMessage Empty() { return {}; }

// Several unrelated yes-or-no answers travel in canupdate: updates allowed, USB update found,
// authenticated, and download finished.
UpdateStatus Can(bool value) {
  UpdateStatus status;
  status.set_canupdate(value);
  return status;
}

StringResponse Text(const std::string& content) {
  StringResponse text;
  text.set_content(content);
  return text;
}

// Firmware versions given (not empty) become the installed ones.
void Install(Upkeeper::State& s, const VersionInfo& firmware) {
  // The two versions are independent: a request with microversion "1.2.0" and no dspversion
  // changes only the first. An OS version in the request is ignored.
  if (!firmware.microversion().empty()) s.current.set_microversion(firmware.microversion());
  if (!firmware.dspversion().empty()) s.current.set_dspversion(firmware.dspversion());
}

}  // namespace

Upkeeper::Upkeeper(const std::string& address) : state_(Defaults()), fake_(address) {
  internal::Handlers serve(fake_, kService, mutex_, state_);

  serve.On<UpdateStatus, EmptyMessage>("SetAllowUpdate", [](State& s, const UpdateStatus& allow) {
    s.allow_update = allow.canupdate();
    return Empty();
  });
  serve.On<EmptyMessage, UpdateStatus>("GetAllowUpdate",
                                       [](State& s, const EmptyMessage&) { return Can(s.allow_update); });
  serve.On<EmptyMessage, EmptyMessage>("DoUpdate", [](State& s, const EmptyMessage&) -> Answer<EmptyMessage> {
    if (!s.downloaded) return Refuse("no update has been downloaded");
    s.updating = true;
    return Empty();
  });
  serve.On<EmptyMessage, UpdateStatus>("CheckUpdateViaUSB",
                                       [](State& s, const EmptyMessage&) { return Can(s.usb_update); });
  serve.On<EmptyMessage, EmptyMessage>("DoUpdateViaUSB", [](State& s, const EmptyMessage&) -> Answer<EmptyMessage> {
    // No handler sets this flag; a test raises it through Edit.
    if (!s.usb_update) return Refuse("no update found on the USB drive");
    s.updating = true;
    return Empty();
  });
  serve.On<EmptyMessage, BooleanResponse>("IsUpdating", [](State& s, const EmptyMessage&) {
    BooleanResponse updating;
    updating.set_value(s.updating);
    return updating;
  });
  serve.On<EmptyMessage, UpdateState>("IsUpdatingV2", [](State& s, const EmptyMessage&) {
    UpdateState state;
    // Installing wins when both flags are set. A download that has finished but is not being
    // installed reads as "idle".
    state.set_state(s.updating ? "installing" : s.downloading ? "downloading" : "idle");
    state.set_updating(s.updating);
    return state;
  });
  serve.On<EmptyMessage, UpdateStatus>("IsAuthenticated",
                                       [](State& s, const EmptyMessage&) { return Can(s.authenticated); });
  serve.On<EmptyMessage, VersionInfo>("CurrentVersion", [](State& s, const EmptyMessage&) { return s.current; });
  serve.On<EmptyMessage, VersionInfo>("NextVersion", [](State& s, const EmptyMessage&) { return s.next; });
  serve.On<EmptyMessage, DownloadInfo>("DeploySize", [](State& s, const EmptyMessage&) {
    DownloadInfo size;
    size.set_size(s.deploy_size);
    return size;
  });
  serve.On<EmptyMessage, EmptyMessage>("DeployDownload", [](State& s, const EmptyMessage&) -> Answer<EmptyMessage> {
    // The OS version alone marks an update as available; firmware versions in `next` don't count.
    if (s.next.osversion().empty()) return Refuse("no update available");
    // The two flags always come out opposite. With hold_downloads set, an earlier finished
    // download is withdrawn too, and DoUpdate refuses until the new one finishes.
    s.downloaded = !s.hold_downloads;
    s.downloading = s.hold_downloads;
    return Empty();
  });
  serve.On<EmptyMessage, UpdateStatus>("IsDeployDownloaded",
                                       [](State& s, const EmptyMessage&) { return Can(s.downloaded); });
  serve.On<EmptyMessage, EmptyMessage>("AbortDeployDownload", [](State& s, const EmptyMessage&) {
    s.downloading = false;
    // Drops a finished download as well as a running one, so DoUpdate refuses afterwards. With
    // nothing to abort the call still succeeds.
    s.downloaded = false;
    return Empty();
  });
  serve.On<EmptyMessage, EmptyMessage>("InstallLatestFirmware", [](State& s, const EmptyMessage&) {
    // `next` keeps its versions, so repeating the call gives the same result.
    Install(s, s.next);
    return Empty();
  });
  serve.On<VersionInfo, EmptyMessage>("InstallFirmware", [](State& s, const VersionInfo& firmware) {
    Install(s, firmware);
    return Empty();
  });
  serve.On<EmptyMessage, EmptyMessage>("SendInventory", [](State&, const EmptyMessage&) { return Empty(); });
  serve.On<EmptyMessage, TokenResponse>("GetDeviceToken", [](State& s, const EmptyMessage&) { return s.token; });
  serve.On<EmptyMessage, StringResponse>("GetServerDomain",
                                         [](State& s, const EmptyMessage&) { return Text(s.server_domain); });
  serve.On<EmptyMessage, StringResponse>("ArtifactProvides",
                                         [](State& s, const EmptyMessage&) { return Text(s.artifact); });
}

Upkeeper::State Upkeeper::Snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// Runs the change under the lock, so it must not call Snapshot, Edit or FinishDownload on this
// object.
void Upkeeper::Edit(const std::function<void(State&)>& change) {
  std::lock_guard lock(mutex_);
  change(state_);
}

void Upkeeper::FinishDownload() {
  std::lock_guard lock(mutex_);
  // Without a download in progress nothing happens, so a call that comes after an abort can't mark
  // the update as downloaded.
  if (!state_.downloading) return;
  state_.downloading = false;
  state_.downloaded = true;
}

}  // namespace standins
