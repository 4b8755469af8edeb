#include "src/device.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

#include "basekit/format.h"
#include "basekit/logger.h"

namespace keyactor {
namespace {

using namespace std::chrono_literals;

// The node may follow its folder: after the folder appears it is looked at again, this long at most.
constexpr auto kNodeWait = 1000ms;
constexpr auto kNodeLook = 50ms;

// An eventfd that becomes readable once stop is requested, so that poll waits on both.
class StopEvent {
 public:
  explicit StopEvent(std::stop_token stop)
      : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), callback_(stop, [this] { Signal(); }) {}
  ~StopEvent() {
    if (fd_ >= 0) close(fd_);
  }
  StopEvent(const StopEvent&) = delete;
  StopEvent& operator=(const StopEvent&) = delete;
  int fd() const { return fd_; }

 private:
  void Signal() {
    const std::uint64_t one = 1;
    if (fd_ >= 0) (void)!write(fd_, &one, sizeof one);
  }
  int fd_;
  std::stop_callback<std::function<void()>> callback_;
};

enum class Ready { kReadable, kStopped, kFailed };

Ready WaitReadable(int fd, const StopEvent& stop, int& error) {
  std::array<pollfd, 2> fds{{{fd, POLLIN, 0}, {stop.fd(), POLLIN, 0}}};
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return Ready::kFailed;
    }
    if (fds[1].revents != 0) return Ready::kStopped;
    if (fds[0].revents != 0) return Ready::kReadable;  // data, end or error: the read tells
  }
}

}  // namespace

std::vector<std::string> ReturnDevices(const std::string& folder, basekit::Logger& log) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    log.Error("cannot read %s directory content : %+v", folder, basekit::PathError("open", folder, errno));
    return names;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) type = DT_DIR;
    }
    if (type != DT_DIR) names.push_back(name);
  }
  closedir(dir);
  return names;
}

namespace {

std::string FindNode(const std::string& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (name == "hiddev0") return folder + "/hiddev0";
  }
  return {};
}

}  // namespace

std::string ChooseDevice(const std::string& folder, basekit::Logger& log) {
  const std::vector<std::string> names = ReturnDevices(folder, log);
  std::string node = FindNode(folder, names);
  if (!node.empty()) return node;
  if (!names.empty()) {
    log.Error("no vantrel remote device found in %s", folder);
    log.Error("devices : %+v", names);
  } else {
    log.Error("no remote device found in %s", folder);
  }
  return {};
}

basekit::Result<void> ReadChunks(int fd, basekit::Channel<std::string>& chunks, std::stop_token stop) {
  StopEvent stopped(stop);
  std::array<char, 4096> buffer;
  for (;;) {
    int error = 0;
    switch (WaitReadable(fd, stopped, error)) {
      case Ready::kStopped: return {};
      case Ready::kFailed: return basekit::Fail(basekit::Format("poll: %s", basekit::ErrnoText(error)));
      case Ready::kReadable: break;
    }
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return basekit::Fail(basekit::Format("read: %s", basekit::ErrnoText(errno)));
    }
    // The node ends only when the receiver is gone: reading on would hand over empty chunks forever.
    if (got == 0) return basekit::Fail("EOF");
    for (std::size_t at = 0; at < static_cast<std::size_t>(got); at += kChunkSize) {
      const std::size_t size = std::min(kChunkSize, static_cast<std::size_t>(got) - at);
      if (!chunks.Send(std::string(buffer.data() + at, size), stop)) return {};
    }
  }
}

DeviceWatch::DeviceWatch(std::string dev_folder, basekit::Channel<std::string>& chunks, Hooks hooks, basekit::Logger& log)
    : dev_folder_(std::move(dev_folder)), chunks_(chunks), hooks_(std::move(hooks)), log_(log) {}

DeviceWatch::~DeviceWatch() {
  Stop();
  if (inotify_fd_ >= 0) close(inotify_fd_);
}

std::string DeviceWatch::Join(const std::string& name) const {
  if (!dev_folder_.empty() && dev_folder_.back() == '/') return dev_folder_ + name;
  return dev_folder_ + "/" + name;
}

basekit::Result<void> DeviceWatch::Watch() {
  inotify_fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotify_fd_ < 0) return basekit::Fail(basekit::Format("inotify_init1: %s", basekit::ErrnoText(errno)));
  const std::uint32_t events = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;
  if (inotify_add_watch(inotify_fd_, dev_folder_.c_str(), events) < 0) {
    return basekit::Fail(basekit::Format("inotify_add_watch %s: %s", dev_folder_, basekit::ErrnoText(errno)));
  }
  log_.Info("watching for changing in %s", dev_folder_);
  return {};
}

void DeviceWatch::OpenPresent() {
  const std::string folder = Join("usb");
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return;
  const std::string node = ChooseDevice(folder, log_);
  log_.Info("found an already connected device %s", node);
  StartReader(node);
}

void DeviceWatch::Start() {
  follower_ = std::jthread([this](std::stop_token stop) { Follow(stop); });
}

void DeviceWatch::Stop() {
  follower_.request_stop();
  if (follower_.joinable()) follower_.join();
  std::lock_guard guard(reader_mutex_);
  reader_.request_stop();
  if (reader_.joinable()) reader_.join();
}

bool DeviceWatch::Connected() const {
  std::lock_guard guard(path_mutex_);
  return !current_device_path_.empty();
}

void DeviceWatch::Follow(std::stop_token stop) {
  StopEvent stopped(stop);
  alignas(inotify_event) std::array<char, 4096> buffer;
  for (;;) {
    int error = 0;
    if (WaitReadable(inotify_fd_, stopped, error) != Ready::kReadable) return;
    const ssize_t got = read(inotify_fd_, buffer.data(), buffer.size());
    if (got <= 0) continue;  // the watcher's error reports are passed over
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len == 0) continue;
      const std::string path = Join(event->name);
      if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) OnCreated(path, stop);
      if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) OnRemoved(path);
    }
  }
}

void DeviceWatch::OnCreated(const std::string& path, std::stop_token stop) {
  if (path.find("usb") == std::string::npos || Connected()) return;
  log_.Info("plugged a new device (received event from %s)", path);
  // The folder's node may appear a moment after the folder: look again for a while before
  // choosing, so that only the last look is logged.
  std::vector<std::string> names;
  for (auto waited = 0ms; waited < kNodeWait && !stop.stop_requested(); waited += kNodeLook) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) break;  // not a folder, or gone
    closedir(dir);
    if (!FindNode(path, ReturnDevices(path, log_)).empty()) break;
    std::this_thread::sleep_for(kNodeLook);
  }
  const std::string node = ChooseDevice(path, log_);
  if (StartReader(node)) hooks_.notify(true);
}

void DeviceWatch::OnRemoved(const std::string& path) {
  std::string current;
  {
    std::lock_guard guard(path_mutex_);
    if (current_device_path_.empty() || path != current_device_path_) return;
    current_device_path_.clear();
    current = path;
  }
  log_.Info("removed device %s ", current);
  std::lock_guard guard(reader_mutex_);
  reader_.request_stop();  // not waited for: the reader ends on its own
}

bool DeviceWatch::StartReader(const std::string& path) {
  log_.Info("start watching device %s", path);
  // A missing or unopenable node leaves the receiver disconnected; keyactor goes on serving.
  const int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    log_.Error("cannot open device file %s : %+v", path, basekit::PathError("open", path, path.empty() ? ENOENT : errno));
    return false;
  }
  log_.Info("device %s opened successfully", path);
  std::lock_guard guard(reader_mutex_);
  // The last reader has been asked to stop, or has ended: it is joined before the new path is set,
  // so that its end cannot clear the path of the new one.
  if (reader_.joinable()) reader_.join();
  {
    std::lock_guard path_guard(path_mutex_);
    current_device_path_ = path;
  }
  reader_ = std::jthread([this, fd, path](std::stop_token stop) { RunReader(fd, path, stop); });
  return true;
}

void DeviceWatch::RunReader(int fd, std::string path, std::stop_token stop) {
  auto ended = ReadChunks(fd, chunks_, stop);
  if (!ended) {
    log_.Error("error reading from device : %+v", ended.error());
    log_.Info("closing watcher routine for device %s", path);
  } else {
    log_.Info("closing watcher for device %s", path);
  }
  if (close(fd) != 0) {
    log_.Error("error closing device file %s : %+v", path, basekit::PathError("close", path, errno));
    log_.Error("exiting watcher routine for device %s anyway", path);
  }
  // A key held while the receiver goes never sends its release: its loop must not run on.
  hooks_.reader_ended();
  // The path is cleared before the notification goes out, so that whoever asks on hearing it
  // learns that the receiver is gone.
  {
    std::lock_guard guard(path_mutex_);
    if (current_device_path_ == path) current_device_path_.clear();
  }
  hooks_.notify(false);
}

}  // namespace keyactor
