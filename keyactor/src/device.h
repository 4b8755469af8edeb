#pragma once
// The remote's receiver: the watch of the device folder for its node coming and going, and the
// reader that hands each read of the node to the dispatcher as chunks.

#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "basekit/channel.h"
#include "basekit/error.h"

namespace basekit {
class Logger;
}

namespace keyactor {

// The names of the folder's entries that are not folders, in the order of the listing; a folder
// that cannot be read is logged and gives none.
std::vector<std::string> ReturnDevices(const std::string& folder, basekit::Logger& log);
// The path of the receiver's node "hiddev0" in the folder, or empty (logged).
std::string ChooseDevice(const std::string& folder, basekit::Logger& log);

// The largest piece of one read handed over as one chunk.
inline constexpr std::size_t kChunkSize = 100;

// Reads the open node `fd` until a read fails, the node ends, or stop is requested, and hands each
// piece of at most kChunkSize bytes of a read over on `chunks`, waiting until it is taken. A stop
// never waits for a read: the node is polled together with the stop. Returns the error that ended
// it, or nothing after a stop.
basekit::Result<void> ReadChunks(int fd, basekit::Channel<std::string>& chunks, std::stop_token stop);

class DeviceWatch {
 public:
  struct Hooks {
    std::function<void(bool connected)> notify;  // the plugged-in or removed notification
    std::function<void()> reader_ended;           // the reader has ended, for whatever reason
  };

  // `dev_folder` is the folder watched ("/dev/"); the receiver's node is "usb/hiddev0" in it.
  DeviceWatch(std::string dev_folder, basekit::Channel<std::string>& chunks, Hooks hooks, basekit::Logger& log);
  ~DeviceWatch();  // stops
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;

  // Watches the folder. Error: the watch cannot be set up.
  basekit::Result<void> Watch();
  // Starts reading a receiver that is there already, without a notification.
  void OpenPresent();
  // Starts the task that follows the folder's events.
  void Start();
  // Ends the watch and the reader.
  void Stop();

  // True while a node is being read.
  bool Connected() const;

 private:
  void Follow(std::stop_token stop);
  void OnCreated(const std::string& path, std::stop_token stop);
  void OnRemoved(const std::string& path);
  bool StartReader(const std::string& path);
  void RunReader(int fd, std::string path, std::stop_token stop);
  std::string Join(const std::string& name) const;

  const std::string dev_folder_;
  basekit::Channel<std::string>& chunks_;
  Hooks hooks_;
  basekit::Logger& log_;
  int inotify_fd_ = -1;

  mutable std::mutex path_mutex_;
  std::string current_device_path_;

  std::mutex reader_mutex_;
  std::jthread reader_;
  std::jthread follower_;
};

}  // namespace keyactor
