#pragma once
// The registry of loopndi, our own loopback NDI transport. A sender announces itself with one file
// in the registry folder, holding its process, its NDI name and its URL address "127.0.0.1:<port>"
// (a loopback port it holds open). A finder lists the announcements of the processes still alive,
// in the order they were made. Tests and the development stack give each run a folder of its own.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "basekit/error.h"

namespace loopndi {

// The registry folder: the environment variable LOOPNDI_REGISTRY, else /tmp/loopndi.
std::string RegistryFolder();

struct Announced {
  std::string name;
  std::string url;
  bool operator==(const Announced&) const = default;
};

// One sender's presence, from Create until destroyed.
class Announcement {
 public:
  // Holds a loopback port and announces `name` with it in `folder`, which is made when missing.
  // Errors: a name that is empty or holds a line end, "Cannot listen on 127.0.0.1", the folder's
  // or the file's own errors.
  static basekit::Result<std::unique_ptr<Announcement>> Create(const std::string& folder, const std::string& name);
  ~Announcement();  // withdraws the announcement
  Announcement(const Announcement&) = delete;
  Announcement& operator=(const Announcement&) = delete;

  const std::string& Url() const { return url_; }
  // The listening loopback socket that receivers connect to; it stays the announcement's.
  int ListeningSocket() const { return socket_; }

 private:
  Announcement(int socket, std::string url, std::string file) : socket_(socket), url_(std::move(url)), file_(std::move(file)) {}

  int socket_;
  std::string url_;
  std::string file_;
};

// The announcements whose process still runs, oldest first. A missing folder lists nothing.
std::vector<Announced> List(const std::string& folder);

// Returns true as soon as List(folder) differs from `known`, false once `timeout` has passed.
bool WaitForChange(const std::string& folder, const std::vector<Announced>& known, std::chrono::milliseconds timeout);

}  // namespace loopndi
