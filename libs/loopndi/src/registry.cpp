#include "loopndi/registry.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/text.h"

namespace loopndi {
namespace {

constexpr std::string_view kSuffix = ".announce";
// An announcement is a few short lines; anything larger is not one of ours.
constexpr std::size_t kMaxFile = 4096;
// How often a wait looks again for senders that ended without withdrawing their file.
constexpr auto kRecheck = std::chrono::milliseconds(200);

// The start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat), or "" when
// the process does not exist. With the pid it names one process, even after the pid is reused.
std::string StartTime(const std::string& pid) {
  auto stat = basekit::ReadFile("/proc/" + pid + "/stat");
  if (!stat) return "";
  // The command name in parentheses may hold blanks and parentheses: fields count from the last ')'.
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return "";
  const std::vector<std::string> fields = basekit::Split(std::string_view(*stat).substr(close + 2), " ");
  return fields.size() > 19 ? fields[19] : "";
}

std::string Self() { return std::to_string(::getpid()); }

// The file's announcement when its process still runs.
std::optional<Announced> ReadLive(const std::string& path) {
  auto text = basekit::ReadFile(path);
  if (!text || text->size() > kMaxFile) return std::nullopt;
  const std::vector<std::string> lines = basekit::Split(*text, "\n");
  if (lines.size() < 4 || lines[0].empty()) return std::nullopt;
  if (!std::all_of(lines[0].begin(), lines[0].end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  const std::string started = StartTime(lines[0]);
  if (started.empty() || started != lines[1]) return std::nullopt;
  return Announced{lines[2], lines[3]};
}

// The announcement files of the folder, by name: the names begin with the creation time.
std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.ends_with(kSuffix) && !name.starts_with('.')) names.emplace_back(name);
  }
  ::closedir(dir);
  std::ranges::sort(names);
  return names;
}

// A loopback socket listening on a free port, and the port.
std::pair<int, int> ListenOnLoopback() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {-1, 0};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return {-1, 0};
  }
  return {fd, ntohs(address.sin_port)};
}

}  // namespace

std::string RegistryFolder() {
  const char* folder = std::getenv("LOOPNDI_REGISTRY");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp/loopndi";
}

basekit::Result<std::unique_ptr<Announcement>> Announcement::Create(const std::string& folder,
                                                                    const std::string& name) {
  if (name.empty() || name.find_first_of("\r\n") != std::string::npos)
    return basekit::Fail("Invalid NDI name " + basekit::Quote(name));
  // Open to every user, like /tmp, so that senders and finders of different users meet.
  if (::mkdir(folder.c_str(), 01777) != 0 && errno != EEXIST) return std::unexpected(basekit::PathError("mkdir", folder, errno));

  const auto [socket, port] = ListenOnLoopback();
  if (socket < 0) return basekit::Fail("Cannot listen on 127.0.0.1");
  const std::string url = "127.0.0.1:" + std::to_string(port);

  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  char stamp[24];
  std::snprintf(stamp, sizeof stamp, "%020lld", static_cast<long long>(std::chrono::nanoseconds(now).count()));
  const std::string file = folder + "/" + stamp + "-" + Self() + "-" + std::to_string(port) + std::string(kSuffix);
  if (auto written = basekit::Write(file, Self() + "\n" + StartTime(Self()) + "\n" + name + "\n" + url + "\n", 0644);
      !written) {
    ::close(socket);
    return std::unexpected(written.error());
  }
  return std::unique_ptr<Announcement>(new Announcement(socket, url, file));
}

Announcement::~Announcement() {
  ::unlink(file_.c_str());
  ::close(socket_);
}

std::vector<Announced> List(const std::string& folder) {
  std::vector<Announced> live;
  for (const std::string& name : Files(folder))
    if (auto announced = ReadLive(folder + "/" + name)) live.push_back(std::move(*announced));
  return live;
}

bool WaitForChange(const std::string& folder, const std::vector<Announced>& known, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  bool watching = false;
  for (;;) {
    if (!watching && watch >= 0)
      watching = ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM) >= 0;
    if (List(folder) != known) {
      if (watch >= 0) ::close(watch);
      return true;
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    const auto wait = std::min<std::chrono::steady_clock::duration>(left, kRecheck);
    pollfd fd{watch, POLLIN, 0};
    const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    if (watching && ::poll(&fd, 1, ms) > 0) {
      char events[4096];
      while (::read(watch, events, sizeof events) > 0) {
      }
    } else if (!watching) {
      // No folder yet (or no inotify): look again after a while.
      ::usleep(static_cast<useconds_t>(ms) * 1000);
    }
  }
  if (watch >= 0) ::close(watch);
  return false;
}

}  // namespace loopndi
