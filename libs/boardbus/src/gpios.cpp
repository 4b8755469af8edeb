#include "boardbus/gpios.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/text.h"
#include "boardbus/board.h"

namespace gpios {
namespace {

// sysfs files are written in place, whole: they are not files a rename could replace.
basekit::Result<void> WriteWhole(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(basekit::PathError("open", path, errno));
  const ssize_t written = ::write(fd, text.data(), text.size());
  const int write_errno = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(text.size())) return std::unexpected(basekit::PathError("write", path, write_errno));
  return {};
}

std::string ClassFolder(const std::string& root) { return (std::filesystem::path(root) / "sys/class/gpio").string(); }

}  // namespace

Gpio::Gpio(int pin, std::string root, basekit::Logger& log)
    : pin_(pin), name_(basekit::Format("gpio%d", pin)), root_(std::move(root)), log_(log) {}

std::string Gpio::ValuePath() const { return ClassFolder(root_) + "/" + basekit::ToLower(name_) + "/value"; }

basekit::Result<int> Gpio::Read() const {
  log_.Debug("reading %s\n", name_);
  auto text = basekit::ReadFile(ValuePath());
  if (!text) return std::unexpected(text.error());
  auto value = basekit::ParseInt(basekit::Trim(*text));
  if (!value) return std::unexpected(value.error());
  return static_cast<int>(*value);
}

basekit::Result<void> Gpio::Write(int value) const {
  log_.Debug("setting %s to %d\n", name_, value);
  return WriteWhole(ValuePath(), std::to_string(value));
}

basekit::Result<Gpio> NewGpio(int pin, std::string direction, basekit::Logger& log, const std::string& root) {
  auto platform = board::IdentifySystemPlatform(root);
  if (!platform) return std::unexpected(platform.error());
  if (direction != "in" && direction != "out") {
    log.Debug("invalid direction value %q , setting direction to %q\n", direction, "out");
    direction = "out";
  }
  const std::string folder = ClassFolder(root) + basekit::Format("/gpio%d", pin);
  if (!basekit::Exists(folder + "/value")) {
    log.Debug("export gpio%d , direction %s\n", pin, direction);
    const std::string exported = *platform == "rpi4" ? std::to_string(pin) : basekit::Format("gpio%d", pin);
    if (auto done = WriteWhole(ClassFolder(root) + "/export", exported); !done) return std::unexpected(done.error());
  } else {
    log.Debug("%s already exported, skipping export", basekit::Format("gpio%d", pin));
  }
  if (auto done = WriteWhole(folder + "/direction", direction); !done) return std::unexpected(done.error());
  return Gpio(pin, root, log);
}

}  // namespace gpios
