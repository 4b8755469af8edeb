/*
 * Waits with one poll on two non-blocking descriptors: inotify for changes in a folder and an
 * eventfd for wake-ups from other threads. Create() opens both, Watch() stores the folder's watch
 * descriptor, and Next() blocks, drains what is queued and reduces it to distinct file names.
 * Names are reported only after a successful Watch(), because events are matched against the
 * stored descriptor.
 */
#include "src/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace confhub {
namespace {

constexpr std::uint32_t kFolderEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

basekit::Error SystemError(std::string_view what, int errnum) {
  return basekit::Error(std::string(what) + ": " + basekit::ErrnoText(errnum));
}

}  // namespace

basekit::Result<std::unique_ptr<FolderWatcher>> FolderWatcher::Create() {
  const int inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd < 0) return basekit::Fail(SystemError("inotify_init1", errno));
  const int wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) {
    // close() may overwrite errno, so the eventfd error is kept before the inotify descriptor is
    // released.
    const int errnum = errno;
    close(inotify_fd);
    return basekit::Fail(SystemError("eventfd", errnum));
  }
  return std::unique_ptr<FolderWatcher>(new FolderWatcher(inotify_fd, wake_fd));
}

FolderWatcher::~FolderWatcher() {
  close(inotify_fd_);
  close(wake_fd_);
}

basekit::Result<void> FolderWatcher::Watch(const std::string& folder) {
  const int watch = inotify_add_watch(inotify_fd_, folder.c_str(), kFolderEvents | IN_ONLYDIR);
  if (watch < 0) return basekit::Fail(basekit::PathError("watch", folder, errno));
  folder_watch_ = watch;
  return {};
}

basekit::Result<WatchEvents> FolderWatcher::Next() {
  WatchEvents events;
  pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) >= 0) break;
    if (errno != EINTR) return basekit::Fail(SystemError("poll", errno));
  }
  // Reading an eventfd resets its counter, so several Wake() calls end in one woken result; left
  // unread, it would make the next poll return at once.
  if (fds[1].revents & POLLIN) {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto drained = read(wake_fd_, &count, sizeof count);
    events.woken = true;
  }
  // Everything queued now: one file update is several events (truncate, writes, close), and a burst
  // of updates should cost one read of each file.
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t length = read(inotify_fd_, buffer, sizeof buffer);
    if (length < 0) {
      if (errno == EINTR) continue;
      // The normal way out: the descriptor is non-blocking, so an empty queue reads as EAGAIN,
      // also when only Wake() ended the poll.
      if (errno == EAGAIN) break;
      return basekit::Fail(SystemError("read inotify", errno));
    }
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Records vary in length, and the step comes before the filter because its `continue` would
      // otherwise meet the same record again.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) events.overflow = true;
      if (event->wd != folder_watch_ || event->len == 0 || (event->mask & IN_ISDIR)) continue;
      // The kernel pads names with null bytes, so len may exceed the text: "a.json" in a 16-byte
      // field has to give 6 characters.
      std::string name(event->name, strnlen(event->name, event->len));
      if (std::ranges::find(events.names, name) == events.names.end()) events.names.push_back(std::move(name));
    }
  }
  return events;
}

void FolderWatcher::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(wake_fd_, &one, sizeof one);
}

}  // namespace confhub
