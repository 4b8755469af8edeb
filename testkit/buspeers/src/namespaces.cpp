/*
 * Moves the process into network, mount and UTS namespaces of its own and lets other code refuse
 * to run anywhere else. EnterOwnNamespaces does the setup step by step and stores the inode of the
 * new network namespace in own_namespace at the end; RequireOwnNetworkNamespace compares the
 * current namespace with it. unshare moves just the calling thread, so the entry must come before
 * other threads start.
 */
#include "buspeers/namespaces.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>

namespace buspeers {
namespace {

// The inode of the network namespace EnterOwnNamespaces made; 0 while it made none.
std::atomic<ino_t> own_namespace{0};

// stat follows the /proc entry to the namespace itself, so processes that share a namespace get
// the same inode.
std::optional<ino_t> NamespaceOf(const char* path) {
  struct stat info {};
  if (::stat(path, &info) != 0) return std::nullopt;
  return info.st_ino;
}

basekit::Result<void> BringLoopbackUp() {
  const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return basekit::Fail("cannot open a socket: " + basekit::ErrnoText(errno));
  struct ifreq request {};
  // The request starts zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name stays
  // terminated.
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  int result = ::ioctl(sock, SIOCGIFFLAGS, &request);
  if (result == 0) {
    // The flags were read first so that adding IFF_UP keeps the others.
    request.ifr_flags |= IFF_UP;
    result = ::ioctl(sock, SIOCSIFFLAGS, &request);
  }
  // close may overwrite errno, so the value from ioctl is saved before it.
  const int error = errno;
  ::close(sock);
  if (result != 0) return basekit::Fail("cannot bring lo up: " + basekit::ErrnoText(error));
  return {};
}

}  // namespace

basekit::Result<void> RequireRoot() {
  if (::geteuid() != 0) {
    return basekit::Fail("buspeers: the D-Bus peers need root (network and mount namespaces); run as root");
  }
  return {};
}

basekit::Result<void> EnterOwnNamespaces() {
  if (auto root = RequireRoot(); !root) return root;
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWUTS) != 0) {
    return basekit::Fail("buspeers: cannot make namespaces: " + basekit::ErrnoText(errno));
  }
  // Nothing mounted from here on reaches the machine's own mount namespace.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return basekit::Fail("buspeers: cannot make mounts private: " + basekit::ErrnoText(errno));
  }
  // With the machine's sysfs, a daemon would look up the namespace's devices among the machine's.
  if (::mount("sysfs", "/sys", "sysfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    return basekit::Fail("buspeers: cannot mount sysfs: " + basekit::ErrnoText(errno));
  }
  if (auto up = BringLoopbackUp(); !up) return basekit::Fail("buspeers: " + up.error().Text());
  const auto made = NamespaceOf("/proc/self/ns/net");
  if (!made) return basekit::Fail("buspeers: cannot read the new network namespace");
  // Stored last: when an earlier step fails this stays 0, and RequireOwnNetworkNamespace goes on
  // refusing.
  own_namespace = *made;
  return {};
}

basekit::Result<void> RequireOwnNetworkNamespace(std::string_view what) {
  const auto current = NamespaceOf("/proc/self/ns/net");
  const auto first = NamespaceOf("/proc/1/ns/net");  // unreadable in some containers
  // An unreadable namespace of our own counts as the machine's. An unreadable one of process 1
  // proves nothing, and own_namespace decides alone.
  const bool machines = !current || (first && *first == *current);
  if (machines || own_namespace == 0 || *current != own_namespace) {
    return basekit::Fail(std::string(what) +
                         " refused: it runs only inside a network namespace of its own, never in the machine's "
                         "(start the test with buspeers_netns_main)");
  }
  return {};
}

}  // namespace buspeers
