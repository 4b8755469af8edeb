// buspeers_enter [-own-namespaces] [-tmpfs DIR]... -- /absolute/program args...
// Starts one peer of the kit: it dies with the process that started it (also when that one is
// killed), optionally in network, mount and UTS namespaces of its own, with empty tmpfs folders over
// the given ones in a mount namespace of its own, then runs the program in its place.

#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/error.h"
#include "buspeers/namespaces.h"

namespace {

int Refuse(const std::string& text) {
  std::fprintf(stderr, "buspeers_enter: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) return Refuse("the starting process has gone");

  bool own_namespaces = false;
  std::vector<std::string> tmpfs;
  int at = 1;
  for (; at < argc; ++at) {
    const std::string_view arg = argv[at];
    if (arg == "--") {
      ++at;
      break;
    }
    if (arg == "-own-namespaces") {
      own_namespaces = true;
    } else if (arg == "-tmpfs" && at + 1 < argc) {
      tmpfs.emplace_back(argv[++at]);
    } else {
      return Refuse("unknown option " + std::string(arg));
    }
  }
  if (at >= argc || argv[at][0] != '/') return Refuse("no absolute program path after --");

  if (own_namespaces) {
    if (auto entered = buspeers::EnterOwnNamespaces(); !entered) return Refuse(entered.error().Text());
  } else if (!tmpfs.empty()) {
    if (::unshare(CLONE_NEWNS) != 0) return Refuse("cannot make a mount namespace: " + basekit::ErrnoText(errno));
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return Refuse("cannot make mounts private: " + basekit::ErrnoText(errno));
    }
  }
  for (const auto& folder : tmpfs) {
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
      return Refuse("cannot mount tmpfs on " + folder + ": " + basekit::ErrnoText(errno));
    }
  }
  ::execv(argv[at], argv + at);
  return Refuse(std::string("cannot run ") + argv[at] + ": " + basekit::ErrnoText(errno));
}
