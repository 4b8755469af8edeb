#pragma once
// The microcontroller's system bootloader as its USART protocol has it: 0x7F then ACK; each command
// as its code and the code's complement; addresses with their XOR; counts as N - 1.

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "simboard/state.h"

namespace simboard::internal {

struct Output {
  std::chrono::milliseconds after{0};
  Bytes bytes;
};

class Bootloader {
 public:
  // Called with the state locked; `go` runs when the application is started by a Go command.
  explicit Bootloader(std::function<void()> go) : go_(std::move(go)) {}

  // Back to waiting for 0x7F, as after a reset.
  void Reset();
  // One byte from the host; what the bootloader answers to it.
  std::vector<Output> Feed(BootloaderState& state, std::uint8_t byte);

 private:
  enum class Step {
    kAutobaud,
    kCommand,
    kCommandComplement,
    kAddress,
    kReadCount,
    kReadCountComplement,
    kWriteCount,
    kWriteData,
    kWriteChecksum,
    kEraseCount,
    kErasePages,
    kEraseChecksum,
    kProtectCount,
    kProtectSectors,
    kProtectChecksum,
  };

  Output Ack(BootloaderState& state, std::chrono::milliseconds after = {});
  Output Nack();
  std::vector<Output> Command(BootloaderState& state);
  std::vector<Output> AddressDone(BootloaderState& state);
  std::vector<Output> Erase(BootloaderState& state);
  std::vector<Output> Write(BootloaderState& state);
  void Wait(Step next) { step_ = next; }

  std::function<void()> go_;
  Step step_ = Step::kAutobaud;
  std::uint8_t command_ = 0;
  Bytes collected_;
  std::uint32_t address_ = 0;
  std::size_t count_ = 0;
  std::uint16_t erase_n_ = 0;
};

}  // namespace simboard::internal
