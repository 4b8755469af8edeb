/*
 * Opens a named shared-memory object that already exists, maps its full size and releases both
 * mapping and descriptor on close.
 */
#include "src/shm_region.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pcmbridge {

int ShmRegion::open(const std::string& name) {
  if (name.empty() || name.size() >= 32) return EINVAL;
  if (base_ != nullptr) return EALREADY;
  const int fd = shm_open(name.c_str(), O_RDWR, 0666);
  if (fd < 0) return errno;
  // Kept before any further step can fail, so that close() releases the descriptor on each error
  // path below.
  descriptor_ = fd;
  name_ = name;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    // Saved first, since the calls inside close() may change errno.
    const int error = errno;
    close();
    return error;
  }
  // A mapping of length 0 is not allowed, and an object has this size until its creator sets one.
  if (st.st_size == 0) {
    close();
    return EAGAIN;
  }
  void* base = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    const int error = errno;
    close();
    return error;
  }
  base_ = static_cast<unsigned char*>(base);
  size_ = static_cast<std::size_t>(st.st_size);
  return 0;
}

void ShmRegion::close() {
  if (base_ != nullptr && size_ > 0) munmap(base_, size_);
  base_ = nullptr;
  size_ = 0;
  // The global qualifier picks the system call; a bare close would name this member.
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  name_.clear();
}

}  // namespace pcmbridge
