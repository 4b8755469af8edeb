#pragma once
// The software update daemon's stand-in: serves UpkeeperService with installed and offered
// versions, a download of the offered version, the update flags and the device token, each read
// back as set.
//
// It starts with version "1.0.0" of the software, microcontroller and DSP installed and nothing on
// offer (NextVersion answers an empty OsVersion). DeployDownload of an offered version answers at
// once; the download is complete at once too, unless the test holds downloads, in which case
// IsDeployDownloaded answers false until FinishDownload. DoUpdate needs a complete download and
// DoUpdateViaUSB an update on the USB drive; then the daemon counts as updating. Refused (code
// UNKNOWN): a download with nothing on offer, an update with nothing to install.

#include <functional>
#include <mutex>
#include <string>

#include "fakegrpc/fake_server.h"
#include "upkeeper.pb.h"

namespace standins {

class Upkeeper {
 public:
  struct State {
    bool allow_update = true;
    upkeeperproto::VersionInfo current;  // installed versions
    upkeeperproto::VersionInfo next;     // offered versions; an empty OsVersion offers nothing
    int deploy_size = 0;
    bool hold_downloads = false;  // a started download stays incomplete until FinishDownload
    bool downloading = false;
    bool downloaded = false;
    bool updating = false;
    bool usb_update = false;  // CheckUpdateViaUSB: the USB drive holds an update
    std::string artifact;     // ArtifactProvides
    bool authenticated = true;
    upkeeperproto::TokenResponse token;
    std::string server_domain;
  };

  // Serves at `address` (host:port; port 0 takes a free one) until destroyed.
  explicit Upkeeper(const std::string& address = "127.0.0.1:0");

  std::string Address() const { return fake_.Address(); }
  int Port() const { return fake_.Port(); }
  // The fake underneath: its call log, and FailOnce, ReplyOnce or Delay on top of the stand-in.
  fakegrpc::FakeServer& fake() { return fake_; }

  State Snapshot() const;
  void Edit(const std::function<void(State&)>& change);
  // Completes a download that is under way.
  void FinishDownload();

 private:
  mutable std::mutex mutex_;
  State state_;
  fakegrpc::FakeServer fake_;  // last: its handlers stop before the state goes
};

}  // namespace standins
