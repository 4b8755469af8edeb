// Runs a program in a mount namespace of its own in which the board's system files are a test's:
//
//   fw_prime_sysroot_run ROOT ETC PROGRAM [ARGUMENT...]
//
// /sys/class/gpio is ROOT/sys/class/gpio (the lines the simulated board watches), /sys/firmware/
// devicetree is ROOT/sys/firmware/devicetree (the platform's model file), and /etc/vantrel is ETC;
// both /sys folders lie on empty tmpfs mounts and /etc is overlaid on a tmpfs, so nothing of the
// machine's own /sys and /etc changes. Needs root. A failure before the program starts exits 125.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Refuse(const std::string& what) {
  std::fprintf(stderr, "fw_prime_sysroot_run: %s: %s\n", what.c_str(), std::strerror(errno));
  std::_Exit(125);
}

void Mount(const char* source, const std::string& target, const char* type, unsigned long flags,
           const std::string& data = "") {
  if (::mount(source, target.c_str(), type, flags, data.empty() ? nullptr : data.c_str()) != 0) {
    Refuse(std::string("mount ") + (type ? type : "bind") + " on " + target);
  }
}

void MakeFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) {
    errno = error.value();
    Refuse("mkdir " + path);
  }
}

// `target` lies on an empty tmpfs, and `folder` of the test is bound in it as `inside`.
void TmpfsWith(const std::string& target, const std::string& folder, const std::string& inside) {
  Mount("tmpfs", target, "tmpfs", 0, "mode=0755");
  MakeFolder(target + "/" + inside);
  Mount(folder.c_str(), target + "/" + inside, nullptr, MS_BIND | MS_REC);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: fw_prime_sysroot_run ROOT ETC PROGRAM [ARGUMENT...]\n");
    return 125;
  }
  const std::string root = argv[1];
  const std::string etc = argv[2];
  if (::unshare(CLONE_NEWNS) != 0) Refuse("unshare");
  Mount("none", "/", nullptr, MS_REC | MS_PRIVATE);

  TmpfsWith("/sys/class", root + "/sys/class/gpio", "gpio");
  MakeFolder(root + "/sys/firmware/devicetree");
  TmpfsWith("/sys/firmware", root + "/sys/firmware/devicetree", "devicetree");

  // The overlay's upper layer on a tmpfs of this namespace: /etc/vantrel is made there only.
  const std::string layers = root + "/etc-layers";
  MakeFolder(layers);
  Mount("tmpfs", layers, "tmpfs", 0, "mode=0755");
  MakeFolder(layers + "/upper");
  MakeFolder(layers + "/work");
  Mount("overlay", "/etc", "overlay", 0, "lowerdir=/etc,upperdir=" + layers + "/upper,workdir=" + layers + "/work");
  MakeFolder("/etc/vantrel");
  Mount(etc.c_str(), "/etc/vantrel", nullptr, MS_BIND | MS_REC);

  std::vector<char*> args(argv + 3, argv + argc);
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  Refuse(std::string("exec ") + args[0]);
}
