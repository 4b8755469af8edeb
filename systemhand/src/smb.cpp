#include "src/smb.h"

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/process.h"
#include "basekit/text.h"
#include "src/mount_table.h"

namespace systemhand {
namespace {

constexpr std::string_view kNul("\0", 1);

// "<run error> : <standard output>", the form users know for a failed command.
basekit::Error RunFailure(const basekit::Error& error, std::string_view out) {
  return basekit::Error(basekit::Format("%+v : %s", error, out));
}

void MaskAll(std::string& text, const std::string& secret) {
  if (secret.empty()) return;
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kPasswordMask.size())) {
    text.replace(at, secret.size(), kPasswordMask);
  }
}

}  // namespace

basekit::Result<void> Smb::CheckMountPoint() const {
  // Absolute, hence never taken for an option; a NUL would cut the argument short.
  if (!paths_.mount_point.starts_with('/') || paths_.mount_point.find(kNul) != std::string::npos) {
    return basekit::Fail(basekit::Format("Invalid mount point %q : it must be an absolute path", paths_.mount_point));
  }
  return {};
}

basekit::Result<bool> Smb::SmbState() const {
  char resolved[PATH_MAX];
  if (::realpath(paths_.mount_point.c_str(), resolved) == nullptr) {
    return basekit::Fail(basekit::PathError("lstat", paths_.mount_point, errno));
  }
  return IsMountPoint(resolved, paths_.mounts_table);
}

std::string Smb::Mask(std::string text, const SmbConfiguration& smb) const {
  MaskAll(text, smb.Password);
  MaskAll(text, StoredPassword());
  return text;
}

basekit::Result<void> Smb::SmbMount(const SmbConfiguration& smb) const {
  if (auto checked = CheckMountPoint(); !checked) return checked;  // before it is created as a folder
  (void)SmbUmount();
  std::error_code ignored;
  std::filesystem::create_directories(paths_.mount_point, ignored);  // the mount itself tells if it is missing

  if (!smb.RemotePath.starts_with("//")) {
    return basekit::Fail(basekit::Format("Invalid share path %q : it must begin with //", smb.RemotePath));
  }
  if (smb.RemotePath.find(kNul) != std::string::npos) {
    return basekit::Fail(basekit::Format("Invalid share path %q : it must not contain a NUL character", smb.RemotePath));
  }
  // The credentials path is part of an option list, where a comma would start another option.
  if (!paths_.credentials.starts_with('/') || paths_.credentials.find_first_of(std::string_view(",\0", 2)) != std::string::npos) {
    return basekit::Fail(basekit::Format("Invalid credentials file %q : it must be an absolute path without commas",
                                         paths_.credentials));
  }

  auto run = basekit::Run({paths_.mount_program, "-v", smb.RemotePath, paths_.mount_point, "-o",
                           "credentials=" + paths_.credentials});
  if (!run) return basekit::Fail(RunFailure(run.error(), ""));
  if (auto status = run->Status(); !status) return basekit::Fail(RunFailure(status.error(), Mask(run->out, smb)));
  return {};
}

basekit::Result<void> Smb::SmbUmount() const {
  if (auto checked = CheckMountPoint(); !checked) return checked;
  auto run = basekit::Run({paths_.umount_program, "-l", paths_.mount_point});
  if (!run) return basekit::Fail(RunFailure(run.error(), ""));
  if (auto status = run->Status(); !status) return basekit::Fail(RunFailure(status.error(), Mask(run->out, {})));
  return {};
}

std::string Smb::StoredPassword() const {
  auto text = basekit::ReadFile(paths_.credentials);
  if (!text) return {};
  // No value may hold a line end, so the file's lines are its three fields.
  for (const std::string& line : basekit::Split(*text, "\n")) {
    if (line.starts_with("password=")) return line.substr(9);
  }
  return {};
}

basekit::Result<void> Smb::SmbWriteCredentials(const SmbConfiguration& smb) const {
  if (auto checked = CheckCredentials(smb); !checked) return checked;
  const std::string text = basekit::Format("user=%s\npassword=%s\ndomain=%s\n", smb.User, smb.Password, smb.Domain);
  return basekit::Write(paths_.credentials, text, 0600);
}

}  // namespace systemhand
