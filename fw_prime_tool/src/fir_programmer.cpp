#include "src/fir_programmer.h"

#include <algorithm>
#include <span>
#include <vector>

#include "boardbus/dsp/handler.h"

namespace fwprime {
namespace {

constexpr std::uint32_t kTaps = 512;
constexpr std::string_view kFlatName = "Flat";

}  // namespace

wirebus::Bytes FlatFirRecord() {
  std::vector<float> taps(kTaps, 0.0f);
  taps.back() = 1.0f;
  // Every tap is 0 or 1: the conversion cannot refuse them.
  const wirebus::Bytes fixed = dsp::PrepareTapsArray(taps).value();
  return dsp::PrepareFirArray(kTaps, kTaps, 0, kFlatName, 0, 0, fixed);
}

void FirProgrammer(wirebus::Communicator& comm, basekit::Logger& log) {
  const wirebus::Bytes record = FlatFirRecord();
  for (int slot = 0; slot < kFirSlots; ++slot) {
    log.Debug("selecting Fir slot : %d", slot);
    if (const wirebus::Reply selected = comm.DspCmdSelectArea(static_cast<std::uint8_t>(0x90 + slot)); !selected.ok()) {
      log.Error("error selecting Fir slot : %+v", *selected.error);
      continue;
    }
    log.Debug("now sending data for slot %d", slot);
    for (std::size_t at = 0; at < record.size(); at += kFirBlockSize) {
      wirebus::Bytes block(kFirBlockSize, 0);
      const std::size_t length = std::min(kFirBlockSize, record.size() - at);
      std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(at), length, block.begin());
      if (const wirebus::Reply sent = comm.DspCmdProgDataFir(block); !sent.ok()) {
        log.Error("error setting fir %s on slot %d : %+v", kFlatName, slot, *sent.error);
      }
    }
  }
}

}  // namespace fwprime
