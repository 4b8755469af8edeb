#include "bin_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "basekit/format.h"

namespace nvdump {

basekit::Result<void> writeBinFile(std::span<const std::uint8_t> bytes, const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return basekit::Fail(basekit::Format("cannot create binary file: %+v", basekit::PathError("open", path, errno)));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const basekit::Error error = basekit::PathError("write", path, errno);
      ::close(fd);
      return basekit::Fail(basekit::Format("cannot write binary file %s: %s ", path, error));
    }
    if (n == 0) break;
    written += static_cast<std::size_t>(n);
  }
  if (written != bytes.size()) {
    ::close(fd);
    return basekit::Fail(basekit::Format("cannot write all the datas: written %d/%d", written, bytes.size()));
  }
  if (::fsync(fd) != 0) {
    const basekit::Error error = basekit::PathError("sync", path, errno);
    ::close(fd);
    return std::unexpected(error);
  }
  if (::close(fd) != 0) return std::unexpected(basekit::PathError("close", path, errno));
  return {};
}

}  // namespace nvdump
