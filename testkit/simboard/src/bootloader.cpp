/*
 * Plays the device's side of a serial bootloader, one received byte at a time. Feed is the state
 * machine: step_ says what the next byte means, and completed parts go to Command, AddressDone,
 * Write or Erase. command_, address_, count_ and collected_ carry a request from byte to byte. The
 * answers come back with their delays, after Feed has applied the scripted silence or lost byte.
 * Ack can itself turn into a Nack, so handlers that add data to an answer look at its first byte
 * before they do.
 */
#include "bootloader.h"

#include <algorithm>

namespace simboard::internal {
namespace {

constexpr std::uint8_t kAck = 0x79;
constexpr std::uint8_t kNack = 0x1F;
constexpr std::uint8_t kCommands[] = {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92};

// The count byte is part of the sum. A write of 01 02 03 04 has count 03, and 03 ^ 01 ^ 02 ^ 03 ^
// 04 gives 07 as its checksum.
std::uint8_t Xor(const Bytes& bytes) {
  std::uint8_t sum = 0;
  for (std::uint8_t b : bytes) sum ^= b;
  return sum;
}

// The flash covers 0x08000000 to 0x0801FFFF. A range may end exactly at 0x08020000, the first
// address past it.
bool InFlash(std::uint32_t address, std::size_t count) {
  return address >= BootloaderState::kFlashStart &&
         address + count <= BootloaderState::kFlashStart + BootloaderState::kPages * BootloaderState::kPageSize;
}

// While the flash is protected against reading, only these are served.
bool ServedWhileProtected(std::uint8_t command) {
  return command == 0x00 || command == 0x01 || command == 0x02 || command == 0x92;
}

}  // namespace

// The next host must begin with 0x7F again. Flash and protection flags live in the state and are
// not touched here.
void Bootloader::Reset() {
  step_ = Step::kAutobaud;
  collected_.clear();
}

Output Bootloader::Ack(BootloaderState& state, std::chrono::milliseconds after) {
  // With nack_at at 3, two acknowledgements pass and the third becomes a Nack; the counter then
  // rests at 0, which turns the fault off. Each call counts, even two within one answer.
  if (state.nack_at > 0 && --state.nack_at == 0) return Nack();
  return {after, {kAck}};
}

// Refusing also ends the current command: the next byte is read as a new command. A handler must
// therefore not move on to a later step after a Nack.
Output Bootloader::Nack() {
  Wait(Step::kCommand);
  return {{}, {kNack}};
}

std::vector<Output> Bootloader::Feed(BootloaderState& state, std::uint8_t byte) {
  state.received.push_back(byte);
  std::vector<Output> out;
  switch (step_) {
    case Step::kAutobaud:
      // Anything else is dropped without an answer until the host sends 0x7F.
      if (byte == 0x7F) {
        out.push_back(Ack(state));
        Wait(Step::kCommand);
      }
      break;
    case Step::kCommand:
      command_ = byte;
      Wait(Step::kCommandComplement);
      break;
    case Step::kCommandComplement:
      // The cast is needed because ~ works on int: for 0x31 it gives 0xFFFFFFCE, which would never
      // equal the byte 0xCE.
      if (byte != static_cast<std::uint8_t>(~command_)) {
        out.push_back(Nack());
      } else {
        out = Command(state);
      }
      break;
    case Step::kAddress:
      collected_.push_back(byte);
      // Four address bytes and their checksum.
      if (collected_.size() == 5) out = AddressDone(state);
      break;
    case Step::kReadCount:
      // The host sends the count less one, so 0x00 asks for 1 byte and 0xFF for 256. Its
      // complement is checked against the byte as sent, hence the count_ - 1 below.
      count_ = byte + 1u;
      Wait(Step::kReadCountComplement);
      break;
    case Step::kReadCountComplement:
      if (byte != static_cast<std::uint8_t>(~(count_ - 1))) {
        out.push_back(Nack());
        break;
      }
      {
        Output answer = Ack(state);
        if (answer.bytes[0] == kAck) {
          const auto from = state.flash.begin() + (address_ - BootloaderState::kFlashStart);
          answer.bytes.insert(answer.bytes.end(), from, from + static_cast<std::ptrdiff_t>(count_));
          if (state.corrupt_next_read) {
            // The 1 skips the acknowledgement, so a data byte is hit: index 129 for a read of 256.
            answer.bytes[1 + count_ / 2] ^= 0x5A;
            state.corrupt_next_read = false;
          }
        }
        out.push_back(std::move(answer));
        Wait(Step::kCommand);
      }
      break;
    case Step::kWriteCount:
      count_ = byte + 1u;
      collected_ = {byte};
      Wait(Step::kWriteData);
      break;
    case Step::kWriteData:
      collected_.push_back(byte);
      // collected_ starts with the count byte, so it is full at one more than count_.
      if (collected_.size() == count_ + 1) Wait(Step::kWriteChecksum);
      break;
    case Step::kWriteChecksum:
      if (byte != Xor(collected_)) {
        out.push_back(Nack());
      } else {
        out = Write(state);
      }
      break;
    case Step::kEraseCount:
      collected_.push_back(byte);
      if (collected_.size() == 2) {
        erase_n_ = static_cast<std::uint16_t>(collected_[0] << 8 | collected_[1]);
        // Counts from 0xFFF0 up are special codes with no page list, so the checksum follows at
        // once.
        Wait(erase_n_ >= 0xFFF0 ? Step::kEraseChecksum : Step::kErasePages);
      }
      break;
    case Step::kErasePages:
      collected_.push_back(byte);
      // Two count bytes, then two for each page, with the count again less one: a count of 0x0001
      // means two pages and 6 bytes in all.
      if (collected_.size() == 2 + 2 * (erase_n_ + 1u)) Wait(Step::kEraseChecksum);
      break;
    case Step::kProtectCount:
      count_ = byte + 1u;
      collected_ = {byte};
      Wait(Step::kProtectSectors);
      break;
    case Step::kProtectSectors:
      collected_.push_back(byte);
      if (collected_.size() == count_ + 1) Wait(Step::kProtectChecksum);
      break;
    case Step::kProtectChecksum:
      if (byte != Xor(collected_)) {
        out.push_back(Nack());
      } else {
        // The sectors are protected together (this simulation keeps one flag), then a system reset.
        state.write_protected = true;
        out.push_back(Ack(state));
        // Comes after Ack because a scripted Nack would set the step to kCommand; the reset has
        // the last word.
        Reset();
      }
      break;
    case Step::kEraseChecksum:
      if (byte != Xor(collected_)) {
        out.push_back(Nack());
      } else {
        out = Erase(state);
      }
      break;
  }
  // Faults on the answers: silence from a chosen one on, or one byte lost in a chosen one.
  std::vector<Output> sent;
  // Faults are applied after the command has run, so a write whose answer is lost has still
  // changed the flash.
  for (Output& o : out) {
    // At 1 this answer is the first to be lost. The -1 then stays, so silence lasts until the
    // state is edited.
    if (state.silent_from > 0 && --state.silent_from == 0) state.silent_from = -1;
    if (state.silent_from < 0) continue;
    // An answer of one byte uses up the counter but loses nothing; from one of 5 bytes the third
    // is dropped.
    if (state.drop_byte_in > 0 && --state.drop_byte_in == 0 && o.bytes.size() > 1) {
      o.bytes.erase(o.bytes.begin() + static_cast<std::ptrdiff_t>(o.bytes.size() / 2));
    }
    sent.push_back(std::move(o));
  }
  return sent;
}

std::vector<Output> Bootloader::Command(BootloaderState& state) {
  if (state.readout_protected && !ServedWhileProtected(command_)) return {Nack()};
  collected_.clear();
  switch (command_) {
    case 0x00: {
      Output answer = Ack(state);
      if (answer.bytes[0] == kAck) {
        // The length is again one less than what follows: 11 commands and the version make 12
        // bytes, sent as 11.
        answer.bytes.push_back(static_cast<std::uint8_t>(std::size(kCommands)));
        answer.bytes.push_back(state.version);
        answer.bytes.insert(answer.bytes.end(), std::begin(kCommands), std::end(kCommands));
        answer.bytes.push_back(Ack(state).bytes[0]);
      }
      Wait(Step::kCommand);
      return {answer};
    }
    case 0x01: {
      Output answer = Ack(state);
      if (answer.bytes[0] == kAck) {
        answer.bytes.insert(answer.bytes.end(), {state.version, 0x00, 0x00, Ack(state).bytes[0]});
      }
      Wait(Step::kCommand);
      return {answer};
    }
    case 0x02: {
      Output answer = Ack(state);
      if (answer.bytes[0] == kAck) {
        // The leading 0x01 stands for two bytes of id, sent high byte first: 0x0410 goes out as 04
        // 10.
        answer.bytes.insert(answer.bytes.end(), {0x01, static_cast<std::uint8_t>(state.product_id >> 8),
                                                 static_cast<std::uint8_t>(state.product_id), Ack(state).bytes[0]});
      }
      Wait(Step::kCommand);
      return {answer};
    }
    case 0x11:
    case 0x21:
    case 0x31: {
      Output answer = Ack(state);
      // After a Nack the step is already back at kCommand and must stay there.
      if (answer.bytes[0] == kAck) Wait(Step::kAddress);
      return {answer};
    }
    case 0x44: {
      Output answer = Ack(state);
      if (answer.bytes[0] == kAck) Wait(Step::kEraseCount);
      return {answer};
    }
    case 0x63: {
      Output answer = Ack(state);
      if (answer.bytes[0] == kAck) Wait(Step::kProtectCount);
      return {answer};
    }
    case 0x73:
    case 0x82: {
      // Both end with a system reset: the host starts again with 0x7F.
      if (command_ == 0x73) state.write_protected = false;
      if (command_ == 0x82) state.readout_protected = true;
      // Two separate answers, so silence can begin between them. The list is evaluated from left
      // to right, which keeps the count for nack_at in order.
      std::vector<Output> answers = {Ack(state), Ack(state)};
      Reset();
      return answers;
    }
    case 0x92: {
      // The flash is wiped before the protection is lifted, so the old content cannot be read
      // afterwards.
      std::fill(state.flash.begin(), state.flash.end(), 0xFF);
      state.readout_protected = false;
      std::vector<Output> answers = {Ack(state), Ack(state, state.erase_time)};
      Reset();
      return answers;
    }
    default:
      // Erase (0x43) is not served by a bootloader that has Extended Erase.
      return {Nack()};
  }
}

std::vector<Output> Bootloader::AddressDone(BootloaderState& state) {
  // High byte first: 08 00 01 00 gives 0x08000100, with the checksum 08 ^ 01 = 09.
  address_ = static_cast<std::uint32_t>(collected_[0]) << 24 | static_cast<std::uint32_t>(collected_[1]) << 16 |
             static_cast<std::uint32_t>(collected_[2]) << 8 | collected_[3];
  const bool sum_ok = (collected_[0] ^ collected_[1] ^ collected_[2] ^ collected_[3]) == collected_[4];
  collected_.clear();
  // Writes alone need an address that is a multiple of 4.
  const bool aligned = command_ != 0x31 || address_ % 4 == 0;
  if (!sum_ok || !aligned || !InFlash(address_, 1)) return {Nack()};
  Output answer = Ack(state);
  if (answer.bytes[0] != kAck) return {answer};
  if (command_ == 0x11) Wait(Step::kReadCount);
  if (command_ == 0x31) Wait(Step::kWriteCount);
  if (command_ == 0x21) {
    ++state.gos;
    state.active = false;
    Reset();
    // Runs before the acknowledgement is returned to the caller of Feed, with the step and state
    // already switched over.
    go_();
  }
  return {answer};
}

std::vector<Output> Bootloader::Write(BootloaderState& state) {
  // Leaves out the count byte, which was needed for the checksum alone.
  const Bytes data(collected_.begin() + 1, collected_.end());
  collected_.clear();
  const std::size_t offset = address_ - BootloaderState::kFlashStart;
  const bool whole_words = data.size() % 4 == 0 && data.size() <= 256;
  // The range is tested first and, when it fails, stops the loop from indexing past the flash.
  // After that each target byte must read 0xFF, so a page has to be erased before it is written
  // again.
  bool erased = InFlash(address_, data.size());
  for (std::size_t i = 0; erased && i < data.size(); ++i) erased = state.flash[offset + i] == 0xFF;
  if (!whole_words || !erased || state.write_protected) return {Nack()};
  std::copy(data.begin(), data.end(), state.flash.begin() + static_cast<std::ptrdiff_t>(offset));
  Wait(Step::kCommand);
  return {Ack(state, state.program_time)};
}

std::vector<Output> Bootloader::Erase(BootloaderState& state) {
  const Bytes pages(collected_.begin() + 2, collected_.end());
  collected_.clear();
  if (state.write_protected) return {Nack()};
  if (erase_n_ >= 0xFFF0) {
    // 0xFFFF erases everything, 0xFFFE the first bank (all of this flash); the second bank and the
    // other special codes do not exist here.
    if (erase_n_ != 0xFFFF && erase_n_ != 0xFFFE) return {Nack()};
    std::fill(state.flash.begin(), state.flash.end(), 0xFF);
  } else {
    // All page numbers are checked before the first is erased, so one bad number leaves the flash
    // unchanged.
    for (std::size_t i = 0; i + 1 < pages.size(); i += 2) {
      const std::size_t page = static_cast<std::size_t>(pages[i] << 8 | pages[i + 1]);
      if (page >= BootloaderState::kPages) return {Nack()};
    }
    for (std::size_t i = 0; i + 1 < pages.size(); i += 2) {
      const std::size_t page = static_cast<std::size_t>(pages[i] << 8 | pages[i + 1]);
      // Page 5 starts at offset 5 * 2048 = 10240. A page listed twice is simply filled twice.
      std::fill_n(state.flash.begin() + static_cast<std::ptrdiff_t>(page * BootloaderState::kPageSize),
                  BootloaderState::kPageSize, 0xFF);
    }
  }
  Wait(Step::kCommand);
  return {Ack(state, state.erase_time)};
}

}  // namespace simboard::internal
