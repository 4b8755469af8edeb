#include "frame/write_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace serpiogate {

basekit::Result<void> WriteFileSync(const std::string& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return basekit::Fail(basekit::PathError("open", path, errno));
  const auto fail = [&](std::string_view op) {
    const int error = errno;
    ::close(fd);
    return basekit::Fail(basekit::PathError(op, path, error));
  };
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) return fail("sync");
  if (::close(fd) != 0) return basekit::Fail(basekit::PathError("close", path, errno));
  return {};
}

}  // namespace serpiogate
