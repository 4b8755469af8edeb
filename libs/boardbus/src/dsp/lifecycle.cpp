// The handler's creation, its coherence check against the running DSP, and its end.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <latch>

#include "basekit/files.h"
#include "basekit/format.h"
#include "boardbus/dsp/handler.h"
#include "scheme_writer.h"

namespace dsp {
namespace {

using namespace std::chrono_literals;

constexpr auto kFirmwareRetry = 10s;
constexpr auto kFirmwareTimeout = 120s;

// Whether the scheme file can be opened for writing as it is, without creating or truncating it.
bool OpensForWriting(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

basekit::Result<std::unique_ptr<Communicator>> NewDspHandler(const std::string& scheme_path, wirebus::Communicator& comm,
                                                             const std::string& bypass_path, bool check_coherence,
                                                             bool read_bypass_map, basekit::Logger& log,
                                                             basekit::Clock& clock) {
  const bool writable = OpensForWriting(scheme_path);
  auto text = basekit::ReadFile(scheme_path);
  if (!text) return std::unexpected(text.error());
  BypassMap bypass = read_bypass_map ? LoadBypassMap(bypass_path, log) : BypassMap{};
  Structure scheme;
  if (auto decoded = DecodeDspStruct(*text, scheme, bypass, log); !decoded) return std::unexpected(decoded.error());

  auto handler = std::make_unique<Communicator>(std::move(scheme), comm, std::move(bypass), bypass_path, log);
  Communicator* h = handler.get();
  h->clock_ = &clock;
  if (writable) {
    h->file_writer_ = std::make_unique<SchemeFileWriter>(scheme_path, [h] { return h->GetDSPStructure(); }, log);
  }
  if (check_coherence) {
    std::latch started(1);
    h->coherence_ = std::jthread([h, &started](std::stop_token stop) {
      started.count_down();
      h->readAllBlocksFromDsp(stop);
    });
    started.wait();
  }
  return handler;
}

Communicator::Communicator(Structure valorized, wirebus::Communicator& comm, BypassMap bypass, std::string bypass_path,
                           basekit::Logger& log)
    : valorized_(std::move(valorized)),
      comm_(comm),
      bypass_(std::move(bypass)),
      bypass_path_(std::move(bypass_path)),
      log_(log) {}

Communicator::~Communicator() { StopTasks(); }

void Communicator::StopTasks() {
  coherence_.request_stop();
  if (coherence_.joinable()) coherence_.join();
  if (file_writer_) file_writer_->Flush();
}

void Communicator::Close() {
  if (closed_) return;
  closed_ = true;
  StopTasks();
  if (!file_writer_) log_.Warning("error closing dsp file: %+v", basekit::Error("invalid argument"));
  if (auto closed = comm_.Close(); !closed) log_.Warning("error closing wirebus connection: %+v", closed.error());
}

bool checkBlockEquality(const BlockStructure& old_block, const BlockStructure& new_block, basekit::Logger& log) {
  if (old_block.Tipo != new_block.Tipo || old_block.Type != new_block.Type) return false;
  for (const std::string& name : old_block.parametersOrder) {
    if (IsNeverWritten(name)) continue;
    auto old_value = old_block.Parameters.find(name);
    auto new_value = new_block.Parameters.find(name);
    if (old_value == old_block.Parameters.end() || new_value == new_block.Parameters.end()) continue;
    const double a = old_value->second.Value;
    const double b = new_value->second.Value;
    if (std::fabs(a - b) > 0.01) {
      log.Debug("found unsynced parameter %s (old: %f , new: %f)", name, a, b);
      return false;
    }
  }
  return true;
}

// Corrects the valorized structure where the DSP holds other values; reads that fail are logged and
// keep what the structure holds.
void Communicator::readAllBlocksFromDsp(std::stop_token stop) {
  log_.Info("started coherence check routine");
  const auto start = clock_->Now();
  const Structure snapshot = deepCopyDspStruct();
  if (!WaitForFirmware(stop)) return;
  int corrected = 0;
  for (const auto& [section, channels] : snapshot.Sections) {
    for (const auto& [channel, blocks] : channels) {
      log_.Info("checking coherence for dsp section[%s]channel[%s]", section, channel);
      for (const auto& [name, block] : blocks) {
        if (stop.stop_requested()) return;
        const BlockInfo info{section, channel, name};
        if (name.find("RBACK") != std::string::npos) {
          log_.Debug("skipping coherence check for block %+v", info);
          continue;
        }
        if (CheckBlock(info, block)) ++corrected;
      }
    }
  }
  const double seconds = std::chrono::duration<double>(clock_->Now() - start).count();
  log_.Info("coherence check ended in %f seconds, %d error/s found and corrected", seconds, corrected);
}

// Until the microcontroller answers its version query, or for 120 s; false when stopped first.
bool Communicator::WaitForFirmware(std::stop_token stop) {
  const auto start = clock_->Now();
  for (;;) {
    if (comm_.MicroCmdVersion().ok()) {
      log_.Info("firmware ready, starting coherence check");
      return true;
    }
    log_.Info("waiting for firmware to be ready");
    if (!clock_->SleepFor(kFirmwareRetry, stop)) return false;
    if (clock_->Now() - start >= kFirmwareTimeout) {
      log_.Info("reached timeout of 120 sec, starting coherence check anyway");
      return true;
    }
  }
}

// True when the block was corrected. Writes wait meanwhile, so that none is overwritten by older values.
bool Communicator::CheckBlock(const BlockInfo& info, const BlockStructure& snapshot) {
  auto writes = LockWrites();
  auto current = getBlock(info);
  if (!current) return false;
  BlockStructure updated = copyBlock(*current);
  log_.Debug("checking coherence for block %+v", Upper(info));
  if (info.Block.find("FILTER") != std::string::npos) {
    auto code = getDspFilterTypeFromDsp(info);
    if (!code) {
      log_.Error("error reading filter type (byte) from dsp block %+v : %+v", info, code.error());
    } else if (auto type = getFilterStringFromValue(*code); !type) {
      log_.Error("error converting filter byte to string (block %+v) : %+v", info, type.error());
    } else {
      updated.Type = *type;
    }
  }
  for (const auto& [parameter, stored] : snapshot.Parameters) {
    if (IsNeverWritten(parameter)) continue;
    auto value = getBlockParameterFromDsp(info, parameter);
    if (!value) {
      log_.Error("error reading parameter %s from dsp block %+v : %+v", parameter, info, value.error());
      continue;
    }
    updated.Parameters[parameter] = {*value, stored.Min, stored.Max};
  }
  if (checkBlockEquality(*current, updated, log_)) return false;
  log_.Warning("found not synced block %+v, updating dsp file with updated values", info);
  return SetBlockInStructure(info, updated).has_value();
}

}  // namespace dsp
