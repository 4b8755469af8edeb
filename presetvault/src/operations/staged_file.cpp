#include "operations/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

namespace presetvault {

namespace {

basekit::Result<void> WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(basekit::PathError("write", path, errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

basekit::Result<StagedFile> StagedFile::Write(std::string target, std::string_view data, mode_t mode) {
  const std::filesystem::path path(target);
  const std::string folder = path.parent_path().empty() ? "." : path.parent_path().string();
  std::string pattern = folder + "/." + path.filename().string() + ".XXXXXX.tmp";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemps(name.data(), 4);
  if (fd < 0) return std::unexpected(basekit::PathError("open", target, errno));
  std::string temporary(name.data());
  StagedFile staged(std::move(target), temporary);  // removes the temporary on every failure below

  if (::fchmod(fd, mode) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(basekit::PathError("open", staged.target_, err));
  }
  if (auto written = WriteAll(fd, data, staged.target_); !written) {
    ::close(fd);
    return std::unexpected(written.error());
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(basekit::PathError("sync", staged.target_, err));
  }
  if (::close(fd) != 0) return std::unexpected(basekit::PathError("close", staged.target_, errno));
  return staged;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::exchange(other.temporary_, std::string())) {}

StagedFile::~StagedFile() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

basekit::Result<void> StagedFile::Commit() {
  if (::rename(temporary_.c_str(), target_.c_str()) != 0)
    return std::unexpected(basekit::PathError("rename", temporary_ + " " + target_, errno));
  temporary_.clear();
  // Flush the folder so that the rename itself survives a power cut.
  const std::filesystem::path parent = std::filesystem::path(target_).parent_path();
  const std::string folder = parent.empty() ? "." : parent.string();
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::unexpected(basekit::PathError("sync", folder, errno));
  const int synced = ::fsync(dir);
  const int err = errno;
  ::close(dir);
  if (synced != 0) return std::unexpected(basekit::PathError("sync", folder, err));
  return {};
}

}  // namespace presetvault
