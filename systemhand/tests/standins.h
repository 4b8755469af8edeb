#pragma once
// Stand-ins for the board's mount programs, written by a test into a temporary folder. Each records
// its arguments, one call per line ("mount.cifs [-v] [//srv/share] ..."), in calls.log. The CIFS
// stand-in exits with the number in mount.status (0 when absent); on success it writes its share and
// mount point into the folder's mounts table, and on failure it prints an error and the credentials
// file it was given, as a chatty mount program might. The unmount stand-in exits with the number in
// umount.status and, on success, empties the table. Nothing is mounted for real.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "basekit/files.h"
#include "basekit/text.h"
#include "src/smb.h"

namespace systemhand::testing {

// A settings record, in the order people say it: who, with what password, where.
inline SmbConfiguration Account(std::string user, std::string password, std::string domain,
                                std::string remote_path = "", bool auto_mount = false) {
  SmbConfiguration smb;
  smb.User = std::move(user);
  smb.Password = std::move(password);
  smb.Domain = std::move(domain);
  smb.RemotePath = std::move(remote_path);
  smb.AutoMount = auto_mount;
  return smb;
}

class StandinFolder {
 public:
  StandinFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "systemhand_test.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    root_ = std::filesystem::canonical(pattern).string();
    std::filesystem::create_directories(root_ + "/bin");
    std::filesystem::create_directories(root_ + "/data/media/smb");
    std::filesystem::create_directories(root_ + "/etc");
    Script("mount.cifs",
           "status=$(cat \"$dir/mount.status\" 2>/dev/null || echo 0)\n"
           "if [ \"$status\" != 0 ]; then\n"
           "  echo 'mount error(13): Permission denied'\n"
           "  cat \"${5#credentials=}\"\n"
           "  exit \"$status\"\n"
           "fi\n"
           "printf '%s %s cifs rw 0 0\\n' \"$2\" \"$3\" > \"$dir/mounts\"\n");
    Script("umount",
           "status=$(cat \"$dir/umount.status\" 2>/dev/null || echo 0)\n"
           "if [ \"$status\" != 0 ]; then echo \"umount: $2: not mounted.\"; exit \"$status\"; fi\n"
           ": > \"$dir/mounts\"\n");
    Put("mounts", "");
  }
  ~StandinFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  StandinFolder(const StandinFolder&) = delete;
  StandinFolder& operator=(const StandinFolder&) = delete;

  const std::string& Root() const { return root_; }
  std::string Path(const std::string& name) const { return root_ + "/" + name; }

  SmbPaths Paths() const {
    return {.mount_program = Path("bin/mount.cifs"),
            .umount_program = Path("bin/umount"),
            .mounts_table = Path("mounts"),
            .credentials = Path("data/.smb_credentials"),
            .mount_point = Path("data/media/smb")};
  }

  // Writes a file of the folder.
  void Put(const std::string& name, const std::string& text) const {
    if (auto written = basekit::Write(Path(name), text); !written) ADD_FAILURE() << written.error().Text();
  }
  std::string Get(const std::string& name) const { return basekit::ReadFile(Path(name)).value_or("<missing>"); }

  // The next runs of a stand-in ("mount" or "umount") exit with `status`.
  void ExitWith(const std::string& program, int status) const { Put(program + ".status", std::to_string(status)); }

  // The share shows in the mounts table at the default mount point.
  void Mounted(const std::string& share = "//srv/share") const {
    Put("mounts", "proc /proc proc rw 0 0\n" + share + " " + Paths().mount_point + " cifs rw 0 0\n");
  }

  // The recorded calls, in order.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    for (auto& line : basekit::Split(basekit::ReadFile(Path("calls.log")).value_or(""), "\n")) {
      if (!line.empty()) calls.push_back(std::move(line));
    }
    return calls;
  }

  // The recorded calls of one stand-in.
  std::vector<std::string> Calls(const std::string& program) const {
    std::vector<std::string> calls;
    for (auto& call : Calls()) {
      if (call.starts_with(program + " ")) calls.push_back(std::move(call));
    }
    return calls;
  }

 private:
  void Script(const std::string& name, const std::string& body) const {
    const std::string text = "#!/bin/sh\n"
                             "dir='" + root_ + "'\n"
                             "{ printf '" + name + "'; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; printf '\\n'; }"
                             " >> \"$dir/calls.log\"\n" + body;
    // basekit's Write opens with O_CLOEXEC, so no program started meanwhile keeps the script open for
    // writing (which would make it busy to run).
    if (auto written = basekit::Write(Path("bin/" + name), text, 0755); !written) ADD_FAILURE() << written.error().Text();
  }

  std::string root_;
};

}  // namespace systemhand::testing
