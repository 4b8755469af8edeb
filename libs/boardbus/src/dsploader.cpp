#include "boardbus/dsploader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "basekit/files.h"
#include "basekit/format.h"
#include "boardbus/percprinter.h"

namespace dsploader {
namespace {

using wirebus::Bytes;

// What differs between the program and the parameter set.
struct Kind {
  wirebus::Reply (wirebus::Communicator::*start)();
  wirebus::Reply (wirebus::Communicator::*block)(std::span<const std::uint8_t>);
  wirebus::Reply (wirebus::Communicator::*end)(std::span<const std::uint8_t>);
  std::string_view start_name;
  std::string_view end_name;
  std::string_view sending;
  std::string_view ended;
};

constexpr Kind kProgram = {&wirebus::Communicator::DspCmdStartDspProg, &wirebus::Communicator::DspCmdBlockDspProg,
                           &wirebus::Communicator::DspCmdEndDspProg,   "WB_DSP_CMD_START_DSPPROG",
                           "WB_DSP_CMD_END_DSPPROG",                    "sending data ...",
                           "dsp scheme programming ended."};
constexpr Kind kParameters = {&wirebus::Communicator::DspCmdStartParamProg, &wirebus::Communicator::DspCmdBlockParam,
                              &wirebus::Communicator::DspCmdEndParamProg,   "WB_DSP_CMD_START_PARAMPROG",
                              "WB_DSP_CMD_END_PARAMPROG",                    "sending data",
                              "parameter programming ended correctly."};

basekit::Result<void> Failed(basekit::Logger& log, std::string text) {
  log.Error("%s", text);
  return basekit::Fail(std::move(text));
}

basekit::Result<void> Load(const Kind& kind, const std::string& folder, const std::string& file, int blockSize,
                           wirebus::Communicator& comm, basekit::Logger& log, std::ostream& out) {
  const std::string path = (std::filesystem::path(folder) / file).string();
  const basekit::Fd opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info{};
  if (opened.Get() < 0 || ::fstat(opened.Get(), &info) != 0) {
    const basekit::Error error = basekit::PathError("open", path, errno);
    log.Error("error opening file %s : %+v", path, error);
    return std::unexpected(error);
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);

  log.Debug("sending %s command", kind.start_name);
  if (const wirebus::Reply started = (comm.*kind.start)(); !started.ok()) {
    return Failed(log, basekit::Format("error on %s command : %+v", kind.start_name, *started.error));
  }
  log.Info("%s", kind.sending);
  percprinter::PercPrinter progress(out);
  progress.Init(10, "=");
  progress.Start();

  Bytes buffer(static_cast<std::size_t>(blockSize > 0 ? blockSize : 1));
  std::uint32_t sum = 0;
  std::uint64_t sent = 0;
  for (;;) {
    std::fill(buffer.begin(), buffer.end(), 0);
    auto got = basekit::ReadFull(opened.Get(), buffer, path);
    if (!got) return Failed(log, basekit::Format("error reading file %s : %+v", path, got.error()));
    if (*got == 0) break;
    for (std::size_t i = 0; i < *got; ++i) sum += buffer[i];
    if (const wirebus::Reply block = (comm.*kind.block)(buffer); !block.ok()) {
      return Failed(log, basekit::Format("error : %+v", *block.error));
    }
    sent += *got;
    progress.Print(static_cast<int>(sent * 100 / size));
    if (*got < buffer.size()) break;
  }
  progress.End();

  log.Debug("sending %s command", kind.end_name);
  const Bytes checksum = {static_cast<std::uint8_t>(sum >> 24), static_cast<std::uint8_t>(sum >> 16),
                          static_cast<std::uint8_t>(sum >> 8), static_cast<std::uint8_t>(sum)};
  if (const wirebus::Reply ended = (comm.*kind.end)(checksum); !ended.ok()) {
    return Failed(log, basekit::Format("error on %s command : %+v", kind.end_name, *ended.error));
  }
  log.Info("%s", kind.ended);
  return {};
}

}  // namespace

basekit::Result<void> ProgLoader(const std::string& folder, const std::string& file, int blockSize,
                                 wirebus::Communicator& comm, basekit::Logger& log, std::ostream& out) {
  return Load(kProgram, folder, file, blockSize, comm, log, out);
}

basekit::Result<void> ParamLoader(const std::string& folder, const std::string& file, int blockSize,
                                  wirebus::Communicator& comm, basekit::Logger& log, std::ostream& out) {
  return Load(kParameters, folder, file, blockSize, comm, log, out);
}

}  // namespace dsploader
