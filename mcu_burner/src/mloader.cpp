#include "mloader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "basekit/files.h"
#include "basekit/format.h"
#include "boardbus/communicator.h"
#include "boardbus/percprinter.h"

namespace mloader {
namespace {

using namespace std::chrono_literals;
using wirebus::Bytes;

constexpr std::int64_t kTimeoutMs = 2000;
constexpr int kBaud = 115200;
constexpr std::uint8_t kApplicationMark = 'A';

basekit::Result<std::unique_ptr<wirebus::Communicator>> Open(const std::string& port, basekit::Logger& log) {
  auto comm = wirebus::NewCommunicator(port, kTimeoutMs, kBaud, log);
  if (!comm) return std::unexpected(comm.error());
  return std::make_unique<wirebus::Communicator>(std::move(*comm));
}

basekit::Result<void> Failed(const wirebus::Reply& reply) { return std::unexpected(*reply.error); }

}  // namespace

basekit::Result<void> MLoader(const std::string& path, const std::string& port, std::uint8_t block_size, Env env) {
  const basekit::Fd image(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (image.Get() < 0) {
    return basekit::Fail(basekit::Format("error opening file %s : %+v ", path, basekit::PathError("open", path, errno)));
  }
  Bytes block(block_size);

  auto comm = Open(port, env.log);
  if (!comm) return std::unexpected(comm.error());
  env.clock.SleepFor(1s);

  env.process_log.Info("getting micro info");
  const wirebus::Reply version = (*comm)->MicroCmdVersion();
  if (!version.ok()) return Failed(version);
  // Only an application answers "A"; a reply without data comes from the loader.
  if (!version.data.empty() && version.data[0] == kApplicationMark) {
    env.process_log.Info("program found : launching bootloader");
    if (const wirebus::Reply launched = (*comm)->MicroCmdUpdate(); !launched.ok()) return Failed(launched);
    (void)(*comm)->Close();
    comm->reset();
    env.clock.SleepFor(4s);
    comm = Open(port, env.log);
    if (!comm) return std::unexpected(comm.error());
    env.clock.SleepFor(1s);
  } else {
    env.process_log.Info("boot loader found : starting bootloader programming");
  }

  env.process_log.Info("sending start programming command");
  const Bytes start = {block_size};
  if (const wirebus::Reply started = (*comm)->MicroCmdStartFirmwareProg(start); !started.ok()) return Failed(started);
  env.process_log.Info("ok, now sending data ... \n");
  struct stat info{};
  const std::uint64_t size = ::fstat(image.Get(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;

  percprinter::PercPrinter progress(env.out);
  progress.Init(10, "=");
  progress.Start();
  std::uint32_t sum = 0;
  std::uint64_t sent = 0;
  for (;;) {
    auto got = basekit::ReadFull(image.Get(), block, path);
    if (!got) {
      env.out << got.error().Text() << std::flush;
      return std::unexpected(got.error());
    }
    if (*got == 0) break;
    for (std::size_t i = 0; i < *got; ++i) sum += block[i];
    if (const wirebus::Reply sent_block = (*comm)->MicroCmdBlockFirmware(block); !sent_block.ok()) {
      return Failed(sent_block);
    }
    sent += *got;
    progress.Print(size == 0 ? 100 : static_cast<int>(sent * 100 / size));
    std::fill(block.begin(), block.end(), 0);
    if (*got < block.size()) break;
  }
  progress.End();

  env.process_log.Info("sent %d bytes", sent);
  env.process_log.Info("sending programming end command ...");
  const Bytes check = {static_cast<std::uint8_t>(sum), static_cast<std::uint8_t>(sum >> 8),
                       static_cast<std::uint8_t>(sum >> 16), static_cast<std::uint8_t>(sum >> 24)};
  if (const wirebus::Reply ended = (*comm)->MicroCmdEndFirmwareProg(check); !ended.ok()) {
    env.process_log.Info("error on programming end command : %+v ", *ended.error);
    return Failed(ended);
  }
  (void)(*comm)->Close();
  return {};
}

}  // namespace mloader
