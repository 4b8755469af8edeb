#pragma once
// The file-change watcher of the configuration folder (inotify).
//
// The folder is watched, not each file: every program of the system replaces a file by writing a
// temporary file and renaming it over the old one, which gives the path a new inode, so a watch on
// the old inode would go quiet after the first such write.

#include <memory>
#include <string>
#include <vector>

#include "basekit/error.h"

namespace confhub {

// What one wait of the watcher brought.
struct WatchEvents {
  std::vector<std::string> names;  // the files of the folder that changed, each once, in order
  bool overflow = false;           // the kernel dropped events: any file may have changed
  bool woken = false;              // Wake() was called
};

class FolderWatcher {
 public:
  // Fails with the system's error when the kernel gives no watcher.
  static basekit::Result<std::unique_ptr<FolderWatcher>> Create();
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Follows writes, attribute changes, creations, removals and renames into and out of the folder.
  basekit::Result<void> Watch(const std::string& folder);

  // Waits for the next events and takes every event queued by then, so that the many writes of one
  // file update come as one name. Errors: the kernel's queue overflowed is not an error (see
  // WatchEvents); a failed wait or read is, with its reason.
  basekit::Result<WatchEvents> Next();

  // Makes a waiting (or the next) Next() return with `woken`. Safe from any thread.
  void Wake();

 private:
  FolderWatcher(int inotify_fd, int wake_fd) : inotify_fd_(inotify_fd), wake_fd_(wake_fd) {}

  const int inotify_fd_;
  const int wake_fd_;
  int folder_watch_ = -1;
};

}  // namespace confhub
