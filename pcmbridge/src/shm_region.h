#pragma once

#include <cstddef>
#include <string>

namespace pcmbridge {

// One POSIX shared-memory object of the engine, mapped whole, read and write.
class ShmRegion {
 public:
  ShmRegion() = default;
  ShmRegion(const ShmRegion&) = delete;
  ShmRegion& operator=(const ShmRegion&) = delete;
  ~ShmRegion() { close(); }

  // 0, or an error number: EINVAL for an empty name or one of 32 characters or more, EALREADY
  // when already mapped, EAGAIN for an object of size 0, else the system's number.
  int open(const std::string& name);
  // Safe to repeat.
  void close();

  const std::string& name() const { return name_; }
  std::size_t size() const { return size_; }
  unsigned char* base() const { return base_; }

 private:
  std::string name_;
  int descriptor_ = -1;
  std::size_t size_ = 0;
  unsigned char* base_ = nullptr;
};

}  // namespace pcmbridge
