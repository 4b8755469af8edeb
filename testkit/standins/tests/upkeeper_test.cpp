#include "standins/upkeeper.h"

#include <gtest/gtest.h>

#include "call.h"
#include "upkeeper.grpc.pb.h"

namespace {

using namespace upkeeperproto;
using standins_test::Call;
using standins_test::IsRefusal;
using standins_test::Ok;
using Stub = UpkeeperService::Stub;

class UpkeeperTest : public testing::Test {
 protected:
  // The download state is reported in the same canupdate field that other replies use for their
  // own answers.
  bool Downloaded() { return Call(*stub_, &Stub::IsDeployDownloaded).reply.canupdate(); }
  bool Updating() { return Call(*stub_, &Stub::IsUpdating).reply.value(); }
  // Puts a version on offer by editing the state, which is what makes DeployDownload acceptable.
  void Offer(std::string version) {
    upkeeper_.Edit([&](auto& state) { state.next.set_osversion(version); });
  }

  standins::Upkeeper upkeeper_;
  std::unique_ptr<Stub> stub_ = standins_test::Connect<UpkeeperService>(upkeeper_.Address());
};

TEST_F(UpkeeperTest, StartsInstalledWithNothingOnOffer) {
  EXPECT_EQ(Call(*stub_, &Stub::CurrentVersion).reply.osversion(), "1.0.0");
  EXPECT_EQ(Call(*stub_, &Stub::NextVersion).reply.osversion(), "");
  // An empty next version counts as no offer, so the download is refused, and with nothing
  // downloaded the install is refused too.
  EXPECT_TRUE(IsRefusal(Call(*stub_, &Stub::DeployDownload).status, "no update available"));
  EXPECT_FALSE(Downloaded());
  EXPECT_TRUE(IsRefusal(Call(*stub_, &Stub::DoUpdate).status, "no update has been downloaded"));
  EXPECT_FALSE(Updating());
}

TEST_F(UpkeeperTest, AHeldDownloadIsPolledUntilItCompletesThenInstalled) {
  Offer("1.1.0");
  // The hold must be set before the download is requested, because an unheld one completes at
  // once.
  upkeeper_.Edit([](auto& state) { state.hold_downloads = true; });
  EXPECT_EQ(Call(*stub_, &Stub::NextVersion).reply.osversion(), "1.1.0");
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::DeployDownload).status));
  EXPECT_FALSE(Downloaded());
  EXPECT_EQ(Call(*stub_, &Stub::IsUpdatingV2).reply.state(), "downloading");
  // Polled a second time to show that asking does not move a held download forward; it takes
  // FinishDownload to do that.
  EXPECT_FALSE(Downloaded());

  upkeeper_.FinishDownload();
  EXPECT_TRUE(Downloaded());
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::DoUpdate).status));
  EXPECT_TRUE(Updating());
  UpdateState state = Call(*stub_, &Stub::IsUpdatingV2).reply;
  EXPECT_TRUE(state.updating());
  EXPECT_EQ(state.state(), "installing");
}

TEST_F(UpkeeperTest, ADownloadCompletesAtOnceUnlessHeldAndAnAbortDropsIt) {
  Offer("2.0.0");
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::DeployDownload).status));
  EXPECT_TRUE(Downloaded());
  // Aborting drops even a completed download, so the install is refused again as if none had been
  // made.
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::AbortDeployDownload).status));
  EXPECT_FALSE(Downloaded());
  EXPECT_TRUE(IsRefusal(Call(*stub_, &Stub::DoUpdate).status, "no update has been downloaded"));
}

TEST_F(UpkeeperTest, SettingsAndFirmwareReadBackAsSet) {
  for (bool allow : {false, true}) {
    UpdateStatus status;
    status.set_canupdate(allow);
    ASSERT_TRUE(Ok(Call(*stub_, &Stub::SetAllowUpdate, status).status));
    EXPECT_EQ(Call(*stub_, &Stub::GetAllowUpdate).reply.canupdate(), allow);
  }

  // The system version is left unset, and the stored "1.0.0" must survive: an empty field means no
  // change.
  VersionInfo firmware;
  firmware.set_microversion("4.2");
  firmware.set_dspversion("7.1");
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::InstallFirmware, firmware).status));
  VersionInfo current = Call(*stub_, &Stub::CurrentVersion).reply;
  EXPECT_EQ(current.osversion(), "1.0.0");
  EXPECT_EQ(current.microversion(), "4.2");
  EXPECT_EQ(current.dspversion(), "7.1");

  // The next version names new micro firmware but no DSP version, so the install below moves 4.2
  // to 4.3 and keeps 7.1.
  upkeeper_.Edit([](auto& state) {
    state.next.set_microversion("4.3");
    state.token.set_token("t0k3n");
    state.server_domain = "updates.example";
  });
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::InstallLatestFirmware).status));
  EXPECT_EQ(Call(*stub_, &Stub::CurrentVersion).reply.microversion(), "4.3");
  EXPECT_EQ(Call(*stub_, &Stub::CurrentVersion).reply.dspversion(), "7.1");
  EXPECT_EQ(Call(*stub_, &Stub::GetDeviceToken).reply.token(), "t0k3n");
  EXPECT_EQ(Call(*stub_, &Stub::GetServerDomain).reply.content(), "updates.example");
}

TEST_F(UpkeeperTest, UsbUpdateNeedsAnUpdateOnTheDrive) {
  EXPECT_FALSE(Call(*stub_, &Stub::CheckUpdateViaUSB).reply.canupdate());
  EXPECT_TRUE(IsRefusal(Call(*stub_, &Stub::DoUpdateViaUSB).status, "no update found on the USB drive"));

  upkeeper_.Edit([](auto& state) {
    state.usb_update = true;
    state.artifact = "artifact_name=release-1.2.0";
  });
  EXPECT_TRUE(Call(*stub_, &Stub::CheckUpdateViaUSB).reply.canupdate());
  EXPECT_EQ(Call(*stub_, &Stub::ArtifactProvides).reply.content(), "artifact_name=release-1.2.0");
  // No download comes before this call; for the USB route an update on the drive is enough.
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::DoUpdateViaUSB).status));
  EXPECT_TRUE(Updating());
}

}  // namespace
