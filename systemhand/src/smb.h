#pragma once
// The SMB steps: the credentials file, the mount state, mounting through the board's CIFS mount
// program and unmounting. The programs run from argument vectors, never through a shell, and every
// value that becomes one of their arguments is checked first, so that none can turn into an option.

#include <string>

#include "basekit/error.h"
#include "src/settings.h"

namespace systemhand {

// Where the steps find the board's programs and files; the defaults are the board's own.
struct SmbPaths {
  std::string mount_program = "/sbin/mount.cifs";
  std::string umount_program = "/bin/umount";
  std::string mounts_table = "/proc/self/mounts";
  std::string credentials = "/data/.smb_credentials";
  std::string mount_point = "/data/media/smb";
};

// What a failed mount's text shows in place of the password.
inline constexpr std::string_view kPasswordMask = "********";

class Smb {
 public:
  explicit Smb(SmbPaths paths = {}) : paths_(std::move(paths)) {}

  const std::string& MountPoint() const { return paths_.mount_point; }

  // Whether the share is mounted. Fails when the mount point does not resolve (a missing folder:
  // "lstat /data/media/smb: no such file or directory") or the mounts table cannot be read.
  basekit::Result<bool> SmbState() const;

  // The mount step: unmounts (result ignored), creates the mount point, checks the share path and
  // runs "mount.cifs -v <share> <mount point> -o credentials=<file>". A failed run gives
  // "<run error> : <the program's standard output>" with the password masked.
  basekit::Result<void> SmbMount(const SmbConfiguration& smb) const;

  // The unmount step: "umount -l <mount point>"; fails as the mount step does.
  basekit::Result<void> SmbUmount() const;

  // Replaces the credentials file with "user=...\npassword=...\ndomain=...\n", created with mode
  // 0600 (the new file replaces the old one, whatever the old one's mode). Refuses user, password or
  // domain with a line end or a NUL before anything is written.
  basekit::Result<void> SmbWriteCredentials(const SmbConfiguration& smb) const;

  // The password the credentials file holds, which is what the mount program reads (after a restart
  // the password held in memory is empty while the file still has it); empty when there is no file.
  std::string StoredPassword() const;

 private:
  basekit::Result<void> CheckMountPoint() const;
  std::string Mask(std::string text, const SmbConfiguration& smb) const;

  SmbPaths paths_;
};

}  // namespace systemhand
