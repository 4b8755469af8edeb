// The SMB steps against stand-in mount programs and a fixture mounts table.

#include "src/smb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "basekit/files.h"
#include "basekit/format.h"
#include "src/mount_table.h"
#include "standins.h"

namespace systemhand {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class SmbTest : public ::testing::Test {
 protected:
  std::string MountPoint() const { return folder_.Paths().mount_point; }
  std::string Credentials() const { return folder_.Paths().credentials; }
  std::string MountCall(const std::string& share) const {
    return "mount.cifs [-v] [" + share + "] [" + MountPoint() + "] [-o] [credentials=" + Credentials() + "]";
  }
  std::string UmountCall() const { return "umount [-l] [" + MountPoint() + "]"; }

  testing::StandinFolder folder_;
  Smb smb_{folder_.Paths()};
  const SmbConfiguration share_ = testing::Account("anna", "s3cret", "HOME", "//srv/share");
};

TEST_F(SmbTest, CredentialsFileHasThreeLinesAndOwnerOnlyPermissions) {
  folder_.Put("data/.smb_credentials", "old");
  ::chmod(Credentials().c_str(), 0644);
  const mode_t old_mask = ::umask(0);  // the mode must come from the creation itself, not from the mask
  auto written = smb_.SmbWriteCredentials(share_);
  ::umask(old_mask);
  ASSERT_TRUE(written) << written.error().Text();
  EXPECT_EQ(folder_.Get("data/.smb_credentials"), "user=anna\npassword=s3cret\ndomain=HOME\n");
  struct stat info {};
  ASSERT_EQ(::stat(Credentials().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(SmbTest, CredentialsWithLineBreaksAreRefusedBeforeAnythingIsWritten) {
  folder_.Put("data/.smb_credentials", "user=anna\npassword=old\ndomain=HOME\n");
  for (const auto& smb : {testing::Account("anna\nuid=0", "", ""), testing::Account("", "", "x\r"),
                          testing::Account("", std::string("a\0b", 3), "")}) {
    auto written = smb_.SmbWriteCredentials(smb);
    ASSERT_FALSE(written);
    EXPECT_THAT(written.error().Text(), HasSubstr("must not contain a line break or a NUL character"));
  }
  EXPECT_EQ(folder_.Get("data/.smb_credentials"), "user=anna\npassword=old\ndomain=HOME\n");
}

TEST_F(SmbTest, StateComesFromTheMountsTable) {
  struct Case {
    std::string name;
    std::string table;
    bool mounted;
  };
  const std::string point = MountPoint();
  const Case cases[] = {
      {"empty table", "", false},
      {"other mounts", "proc /proc proc rw 0 0\n//srv/share " + point + "/sub cifs rw 0 0\n", false},
      {"the mount point", "proc /proc proc rw 0 0\n//srv/share " + point + " cifs rw 0 0\n", true},
      {"a parent only", "//srv/share " + folder_.Path("data/media") + " cifs rw 0 0\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.Put("mounts", c.table);
    auto state = smb_.SmbState();
    ASSERT_TRUE(state) << state.error().Text();
    EXPECT_EQ(*state, c.mounted);
  }
}

TEST_F(SmbTest, StateResolvesLinksAndReadsEscapedMountPoints) {
  // The kernel writes a blank in a mount point as \040 and shows the path with links resolved.
  const std::string real = folder_.Path("data/media/my share");
  std::filesystem::create_directories(real);
  std::filesystem::create_symlink(real, folder_.Path("data/link"));
  SmbPaths paths = folder_.Paths();
  paths.mount_point = folder_.Path("data/link");
  folder_.Put("mounts", "//srv/share " + folder_.Path("data/media/my\\040share") + " cifs rw 0 0\n");
  auto state = Smb(paths).SmbState();
  ASSERT_TRUE(state) << state.error().Text();
  EXPECT_TRUE(*state);
}

TEST_F(SmbTest, StateFailsForAMissingMountPointOrTable) {
  std::filesystem::remove(MountPoint());
  auto state = smb_.SmbState();
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().Text(), "lstat " + MountPoint() + ": no such file or directory");

  std::filesystem::create_directories(MountPoint());
  std::filesystem::remove(folder_.Path("mounts"));
  EXPECT_FALSE(smb_.SmbState());
}

TEST(MountTableTest, ReadsTheSecondFieldOfEachLineWithEscapes) {
  EXPECT_THAT(MountPoints("a / ext4 rw 0 0\n//s/x /data/media/a\\040b\\011c\\134d cifs rw 0 0\n\nbroken\n"),
              ElementsAre("/", "/data/media/a b\tc\\d"));
}

TEST_F(SmbTest, MountUnmountsFirstThenRunsTheMountProgramWithFiveArguments) {
  std::filesystem::remove_all(folder_.Path("data/media"));
  ASSERT_TRUE(smb_.SmbMount(share_));
  EXPECT_THAT(folder_.Calls(), ElementsAre(UmountCall(), MountCall("//srv/share")));
  EXPECT_TRUE(std::filesystem::is_directory(MountPoint()));
  EXPECT_TRUE(smb_.SmbState().value_or(false));
}

TEST_F(SmbTest, AShareWithABlankIsOneArgument) {
  SmbConfiguration smb = share_;
  smb.RemotePath = "//srv/my share/sub folder";
  ASSERT_TRUE(smb_.SmbMount(smb));
  EXPECT_THAT(folder_.Calls("mount.cifs"), ElementsAre(MountCall("//srv/my share/sub folder")));
}

TEST_F(SmbTest, ASharePathOfAnotherFormRunsNoMountProgram) {
  for (std::string path : std::vector<std::string>{"", "srv/share", "/srv/share", "-o//srv/share", "\\\\srv\\share", "--//x",
                           std::string("//srv/share\0 -o remount", 23)}) {
    SCOPED_TRACE(path);
    SmbConfiguration smb = share_;
    smb.RemotePath = path;
    auto mount = smb_.SmbMount(smb);
    ASSERT_FALSE(mount);
    EXPECT_THAT(mount.error().Text(), HasSubstr(basekit::Format("Invalid share path %q", path)));
  }
  EXPECT_THAT(folder_.Calls("mount.cifs"), IsEmpty());
}

TEST_F(SmbTest, AMountPointThatCouldBeAnOptionRunsNothing) {
  for (std::string point : std::vector<std::string>{"-oremount", "data/media/smb", ""}) {
    SCOPED_TRACE(point);
    SmbPaths paths = folder_.Paths();
    paths.mount_point = point;
    const Smb smb(paths);
    auto mount = smb.SmbMount(share_);
    ASSERT_FALSE(mount);
    EXPECT_EQ(mount.error().Text(), basekit::Format("Invalid mount point %q : it must be an absolute path", point));
    EXPECT_FALSE(smb.SmbUmount());
    EXPECT_FALSE(std::filesystem::exists("-oremount"));
  }
  EXPECT_THAT(folder_.Calls(), IsEmpty());
}

TEST_F(SmbTest, ACredentialsPathWithACommaIsRefused) {
  SmbPaths paths = folder_.Paths();
  paths.credentials = folder_.Path("data/c,uid=0");
  auto mount = Smb(paths).SmbMount(share_);
  ASSERT_FALSE(mount);
  EXPECT_THAT(mount.error().Text(), HasSubstr("Invalid credentials file"));
  EXPECT_THAT(folder_.Calls("mount.cifs"), IsEmpty());
}

TEST_F(SmbTest, AFailedMountGivesStatusAndOutputWithThePasswordMasked) {
  ASSERT_TRUE(smb_.SmbWriteCredentials(share_));
  folder_.ExitWith("mount", 32);
  auto mount = smb_.SmbMount(share_);
  ASSERT_FALSE(mount);
  EXPECT_EQ(mount.error().Text(),
            "exit status 32 : mount error(13): Permission denied\nuser=anna\npassword=********\ndomain=HOME\n");

  // After a restart only the credentials file knows the password; it is masked all the same.
  SmbConfiguration restarted = share_;
  restarted.Password.clear();
  mount = smb_.SmbMount(restarted);
  ASSERT_FALSE(mount);
  EXPECT_THAT(mount.error().Text(), Not(HasSubstr("s3cret")));
  EXPECT_THAT(mount.error().Text(), HasSubstr("password=********"));
}

TEST_F(SmbTest, AMissingProgramIsARunError) {
  SmbPaths paths = folder_.Paths();
  paths.mount_program = folder_.Path("bin/none");
  auto mount = Smb(paths).SmbMount(share_);
  ASSERT_FALSE(mount);
  EXPECT_EQ(mount.error().Text(), "fork/exec " + paths.mount_program + ": no such file or directory : ");
}

TEST_F(SmbTest, UnmountRunsLazyUnmountAndReportsItsFailure) {
  folder_.Mounted();
  ASSERT_TRUE(smb_.SmbUmount());
  EXPECT_THAT(folder_.Calls(), ElementsAre(UmountCall()));
  EXPECT_FALSE(smb_.SmbState().value_or(true));

  folder_.ExitWith("umount", 1);
  auto umount = smb_.SmbUmount();
  ASSERT_FALSE(umount);
  EXPECT_EQ(umount.error().Text(), "exit status 1 : umount: " + MountPoint() + ": not mounted.\n");
}

}  // namespace
}  // namespace systemhand
