/*
 * Answers bus commands from the simulated state of a microcontroller and a DSP. AnswerAsDevice
 * picks the device by address and hands over to Micro or Dsp, each a switch over the command code
 * that checks the payload, reads or changes the state and returns the reply payload. A result is a
 * single code byte, while a data reply ends in a status byte. Nothing here takes a lock, so the
 * caller has to keep other threads away from the state during a call. MetersOn and MeterFrameFor
 * read the autoread table that the DSP commands fill.
 */
#include "devices.h"

#include <cstring>
#include <numeric>

#include "simboard/simboard.h"

namespace simboard::internal {
namespace {

// The version reply to 0x80 starts with one of these two marks, which is how a client tells the
// application from the loader.
constexpr std::uint8_t kApplicationMark = 'A';
constexpr std::uint8_t kLoaderMark = 'B';
// Given both for a payload that is too short and for an index out of range, where a command checks
// the two together.
constexpr std::uint8_t kHalError = 0x01;
constexpr std::uint8_t kProgramChecksum = 0x16;     // ADAU_DATACHECKSUM_ERR
constexpr std::uint8_t kParameterChecksum = 0x1F;   // PARAM_DATACHECKSUM_ERR
constexpr std::uint8_t kUnknownBlock = 0x20;        // PARAM_UNKNOWNBLOCK_ERR
constexpr std::uint8_t kItemNotPresent = 0x30;      // AUTOSEND_ITEM_NOT_PRESENT
constexpr std::uint8_t kFirmwareChecksum = 0xFC;    // WIREBUS_CHKSUM_ERR
constexpr std::uint8_t kDataLength = 0xFB;          // WIREBUS_DATALEN_ERR

using Payload = std::span<const std::uint8_t>;

Outcome Result(std::uint8_t code = 0) { return {{code}, {}}; }
// The status goes last, so an error without data is the status byte alone: Data({7, 0}) gives 7 0
// 0, and DataError(1) gives 1.
Outcome Data(Bytes data, std::uint8_t status = 0) {
  data.push_back(status);
  return {std::move(data), {}};
}
Outcome DataError(std::uint8_t status) { return Data({}, status); }

// The sum wraps at 32 bits. An empty buffer sums to 0, so a checksum command right after a clear
// matches only a sum of 0.
std::uint32_t Sum(const Bytes& bytes) { return std::accumulate(bytes.begin(), bytes.end(), std::uint32_t{0}); }
// Needs four bytes, which the callers check first. The casts come before the shifts so that a top
// byte of 0x80 or more is not shifted into the sign of an int.
std::uint32_t BigEndian32(Payload p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
std::uint32_t LittleEndian32(Payload p) {
  return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}
// High byte first: 0x01 0x02 is block 258. Two bytes must be there.
std::uint16_t BlockOf(Payload p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
void AppendFloat(Bytes& out, float value) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &value, 4);  // the board is little-endian like the bus's floats
  out.insert(out.end(), bytes, bytes + 4);
}
// Copied instead of read through a float pointer, because the value may start at an unaligned
// place, such as offset 3 in command 0x97.
float FloatAt(Payload p) {
  float value;
  std::memcpy(&value, p.data(), 4);
  return value;
}

// Every payload length a device command needs, checked as the firmware does before it acts.
bool Needs(Payload payload, std::size_t size) { return payload.size() >= size; }

// The length checks ask for a minimum, so commands of a fixed size ignore extra bytes, while 0x96
// and 0xA1 take the payload whole, even an empty one. An unknown code gives nullopt, which is not
// the same as a reply with an error code.
std::optional<Outcome> Micro(MicroState& m, std::uint8_t command, Payload p) {
  switch (command) {
    case 0x70: return Data({m.board_revision});
    case 0x7F:
      // Only the version reply looks at this flag; the other commands work as before until 0x9D
      // clears it.
      m.in_loader = true;
      return Result();
    case 0x80: {
      Bytes version = {m.in_loader ? kLoaderMark : kApplicationMark};
      version.insert(version.end(), m.version.begin(), m.version.end());
      return Data(version);
    }
    case 0x81:
      // The length is tested before p[0] is read, since an empty payload has no first byte. The
      // same order holds in the other indexed commands.
      if (!Needs(p, 2) || p[0] >= m.attenuation.size()) return Result(kHalError);
      m.attenuation[p[0]] = p[1];
      return Result();
    case 0x82:
      if (!Needs(p, 1) || p[0] >= m.attenuation.size()) return DataError(kHalError);
      return Data({m.attenuation[p[0]]});
    case 0x83:
      if (!Needs(p, 2) || p[0] >= m.channel_mode.size()) return Result(kHalError);
      m.channel_mode[p[0]] = p[1];
      return Result();
    case 0x84:
      if (!Needs(p, 1) || p[0] >= m.channel_mode.size()) return DataError(kHalError);
      return Data({m.channel_mode[p[0]]});
    case 0x85:
      if (!Needs(p, 1) || p[0] >= m.adc.size()) return DataError(kHalError);
      return Data({p[0], m.adc[p[0]]});
    case 0x86:
      m.attenuation = {};
      m.channel_mode = {};
      return Result();
    case 0x87:
      if (!Needs(p, 1)) return Result(kDataLength);
      m.temperature_threshold = p[0];
      return Result();
    case 0x88: return Data({m.temperature_threshold});
    case 0x89:
      m.autosend_temperature = true;
      return Result();
    case 0x8B:
      if (!Needs(p, 2) || p[0] > 1) return Result(kHalError);
      m.modules[p[0]] = p[1];
      return Result();
    case 0x8C: return Data({m.modules[0], m.modules[1]});
    case 0x8D:
      if (!Needs(p, 1)) return Result(kDataLength);
      m.channels = p[0];
      return Result();
    case 0x8E: return Data({m.channels});
    case 0x90:
      if (!Needs(p, 1)) return Result(kDataLength);
      m.board_id = p[0];
      return Result();
    case 0x91: return Data({m.board_id});
    case 0x94:
      if (!Needs(p, 2)) return Result(kDataLength);
      m.debug = {p[0], p[1]};
      return Result();
    case 0x95:
      if (!Needs(p, 1)) return Result(kDataLength);
      m.firmware_block_size = p[0];
      // A new transfer starts from nothing, and the verdict stays unset until 0x97 compares the
      // sums.
      m.firmware.clear();
      m.firmware_sum_matched.reset();
      return Result();
    case 0x96:
      // Blocks are joined in the order they arrive, so one sent twice is in the buffer twice and
      // changes the sum that 0x97 compares.
      m.firmware.insert(m.firmware.end(), p.begin(), p.end());
      return Result();
    case 0x97:
      if (!Needs(p, 4)) return Result(kDataLength);
      // The microcontroller's loader takes its sum least significant byte first.
      m.firmware_sum_matched = Sum(m.firmware) == LittleEndian32(p);
      // Firmware bytes FF 02 sum to 0x101, so the payload 01 01 00 00 gives 0. The buffer and the
      // verdict are kept either way, for a look at the state afterwards.
      return Result(*m.firmware_sum_matched ? 0 : kFirmwareChecksum);
    case 0x99:
      if (!Needs(p, 1)) return Result(kDataLength);
      m.model = p[0];
      return Result();
    case 0x9A: return Data({m.model});
    case 0x9B:
      // The first byte picks one of two rows and the second one of four entries.
      if (!Needs(p, 2) || p[0] > 1 || p[1] > 3) return DataError(kHalError);
      return Data({m.temperature[p[0]][p[1]]});
    case 0x9C:
      if (!Needs(p, 2) || p[0] > 1 || p[1] > 3) return DataError(kHalError);
      return Data({m.protection[p[0]][p[1]]});
    case 0x9D: {
      // The settings outlive the restart; only the loader flag is cleared. The ready frame is
      // handed back with its delay for the caller to queue, so nothing waits here.
      ++m.resets;
      m.in_loader = false;
      Outcome outcome = Result();
      outcome.later.push_back({m.restart_delay, MachineReadyFrame()});
      return outcome;
    }
    case 0x9E:
      if (!Needs(p, 1)) return Result(kDataLength);
      // Asked for the state it is in already, the microcontroller says so.
      if (m.power == p[0]) return Result(0x04);
      m.power = p[0];
      return Result();
    case 0x9F:
      m.model = 0;
      // Ten zero bytes and not an empty number, so 0xA2 still answers with ten data bytes and the
      // status.
      m.serial_number.assign(10, 0);
      m.board_id = 0;
      return Result();
    case 0xA0: return Data({m.debug[0], m.debug[1]});
    case 0xA1:
      m.serial_number.assign(p.begin(), p.end());
      return Result();
    case 0xA2: return Data(m.serial_number);
    case 0xA4:
      if (!Needs(p, 1)) return Result(kDataLength);
      m.aes = p[0];
      return Result();
    case 0xA5:
      if (!Needs(p, 1)) return Result(kDataLength);
      m.led = p[0];
      return Result();
    case 0xA6: return Data({m.led});
    case 0xA7:
      if (!Needs(p, 1)) return Result(kDataLength);
      m.status = p[0];
      return Result();
    case 0xA9: return Data(m.config);
    case 0xAB: return Data({m.power});
    case 0xAD: return Data({m.aes});
    case 0xAE:
      if (!Needs(p, 1)) return Result(kDataLength);
      m.os_ready = p[0];
      return Result();
    case 0xAF:
      if (!Needs(p, 5)) return Result(kDataLength);
      std::copy_n(p.begin(), 5, m.button_leds.begin());
      return Result();
    case 0xB6: {
      Bytes data;
      for (std::uint32_t ohms : m.impedances) {
        // Most significant byte first: 8000 ohms is 0x1F40 and goes out as 00 00 1F 40.
        for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<std::uint8_t>(ohms >> shift));
      }
      return Data(data);
    }
    default:
      return std::nullopt;
  }
}

// The length does not depend on the state: 32 characters of name, a zero, three revision bytes and
// digit_count more, which makes 40 bytes for command 0x80 and 36 for 0x81, before the status. A
// longer name is cut and a shorter one padded, so "SIMAMP-4" is followed by 24 spaces; missing
// revision bytes and digits are 0.
Bytes Header(const std::string& name, const Bytes& revision, const Bytes& digits, std::size_t digit_count) {
  Bytes header(32, ' ');
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 32), header.begin());
  header.push_back(0);
  for (std::size_t i = 0; i < 3; ++i) header.push_back(i < revision.size() ? revision[i] : 0);
  for (std::size_t i = 0; i < digit_count; ++i) header.push_back(i < digits.size() ? digits[i] : 0);
  return header;
}

// A block the DSP knows, or nothing when the test declared blocks and this is not one of them.
DspBlock* FindBlock(DspState& d, std::uint16_t number, bool& unknown) {
  unknown = false;
  auto found = d.blocks.find(number);
  if (found != d.blocks.end()) return &found->second;
  if (!d.blocks.empty()) {
    // The flag is set exactly when the pointer is null, so callers test the flag and then use the
    // pointer.
    unknown = true;
    return nullptr;
  }
  // With no declared blocks any number is accepted, and its entry is created on first use. It goes
  // into a separate map because an entry in blocks would make the next new number unknown.
  return &d.undeclared[number];
}

// Bit 7 of the first byte is the lowest bit of the page and the other seven are tipo; the address
// follows low byte first. With tipo 5, page 1 and address 0x0123 the record starts 85 23 01, and
// then come four bytes for each value.
Bytes FramRecord(const DspBlock& block) {
  Bytes record = {static_cast<std::uint8_t>((block.tipo & 0x7F) | (block.page & 1) << 7),
                  static_cast<std::uint8_t>(block.address & 0xFF), static_cast<std::uint8_t>(block.address >> 8)};
  for (float value : block.values) AppendFloat(record, value);
  return record;
}

// Works like Micro, except that the checksums in 0x93 and 0x9B come most significant byte first.
std::optional<Outcome> Dsp(DspState& d, std::uint8_t command, Payload p) {
  bool unknown = false;
  switch (command) {
    case 0x80: return Data(Header(d.project_name, d.project_revision, d.sample_rate, 4));
    case 0x81: return Data(Header(d.param_file_name, d.param_revision, {}, 0));
    case 0x90:
      if (!Needs(p, 1)) return Result(kDataLength);
      // Remembered for 0xA7 and 0xA9, whose payloads name no area.
      d.selected_area = p[0];
      return Result();
    case 0x91:
      d.program.clear();
      d.program_sum_matched.reset();
      return Result();
    case 0x92:
      d.program.insert(d.program.end(), p.begin(), p.end());
      return Result();
    case 0x93:
      if (!Needs(p, 4)) return Result(kDataLength);
      d.program_sum_matched = Sum(d.program) == BigEndian32(p);
      return Result(*d.program_sum_matched ? 0 : kProgramChecksum);
    case 0x94:
      ++d.reinits;
      return Result();
    case 0x95: {
      if (!Needs(p, 3)) return Result(kDataLength);
      DspBlock* block = FindBlock(d, BlockOf(p), unknown);
      if (unknown) return Result(kUnknownBlock);
      block->filter_type = p[2];
      return Result();
    }
    case 0x96: {
      if (!Needs(p, 2)) return DataError(kDataLength);
      DspBlock* block = FindBlock(d, BlockOf(p), unknown);
      if (unknown) return DataError(kUnknownBlock);
      return Data({block->filter_type});
    }
    case 0x97: {
      // Two bytes of block number, one of value index and four of float.
      if (!Needs(p, 7)) return Result(kDataLength);
      DspBlock* block = FindBlock(d, BlockOf(p), unknown);
      if (unknown) return Result(kUnknownBlock);
      // Writing past the end grows the list and fills the gap with 0: index 3 on an empty block
      // leaves four values. The index is one byte, so this never asks for more than 256.
      if (block->values.size() <= p[2]) block->values.resize(p[2] + 1u, 0.0f);
      block->values[p[2]] = FloatAt(p.subspan(3));
      return Result();
    }
    case 0x98: {
      if (!Needs(p, 3)) return DataError(kDataLength);
      DspBlock* block = FindBlock(d, BlockOf(p), unknown);
      if (unknown) return DataError(kUnknownBlock);
      Bytes value;
      // An index that was never written reads as 0 and does not grow the list.
      AppendFloat(value, p[2] < block->values.size() ? block->values[p[2]] : 0.0f);
      return Data(value);
    }
    case 0x99:
      d.parameters.clear();
      d.parameters_sum_matched.reset();
      return Result();
    case 0x9A:
      d.parameters.insert(d.parameters.end(), p.begin(), p.end());
      return Result();
    case 0x9B:
      if (!Needs(p, 4)) return Result(kDataLength);
      d.parameters_sum_matched = Sum(d.parameters) == BigEndian32(p);
      return Result(*d.parameters_sum_matched ? 0 : kParameterChecksum);
    case 0x9C: {
      // This command answers in the data shape even when it fails: the error code, then status 1.
      // The thirteen bytes are two of key, two of block number, one at offset 4 that is not used
      // here, and floats at offsets 5 and 9.
      if (!Needs(p, 13)) return Data({kDataLength}, 1);
      // The key is the second payload byte and then the first, which MeterFrameFor takes as table
      // and channel. Adding an existing key overwrites its block and limits but keeps its enabled
      // flag.
      AutoreadEntry& entry = d.autoread[{p[1], p[0]}];
      entry.block = BlockOf(p.subspan(2));
      entry.min_db = FloatAt(p.subspan(5));
      entry.max_db = FloatAt(p.subspan(9));
      return Data({0});
    }
    case 0x9D:
      if (!Needs(p, 2)) return Result(kDataLength);
      return Result(d.autoread.erase({p[1], p[0]}) == 1 ? 0 : kItemNotPresent);
    case 0x9F:
      if (!Needs(p, 1)) return Result(kDataLength);
      // The byte is compared with the first half of the key, so all channels of one table go at
      // once; finding none is no error.
      std::erase_if(d.autoread, [&](const auto& entry) { return entry.first.first == p[0]; });
      return Result();
    case 0xA0: {
      if (!Needs(p, 3)) return Result(kDataLength);
      auto entry = d.autoread.find({p[1], p[0]});
      if (entry == d.autoread.end()) return Result(kItemNotPresent);
      entry->second.enabled = p[2] != 0;
      return Result();
    }
    case 0xA1: {
      if (!Needs(p, 2)) return DataError(kDataLength);
      auto entry = d.autoread.find({p[1], p[0]});
      if (entry == d.autoread.end()) return DataError(kItemNotPresent);
      // Laid out as 0x9C takes it, first key byte first, but without the byte at offset 4.
      Bytes data = {p[0], p[1], static_cast<std::uint8_t>(entry->second.block >> 8),
                    static_cast<std::uint8_t>(entry->second.block)};
      AppendFloat(data, entry->second.min_db);
      AppendFloat(data, entry->second.max_db);
      return Data(data);
    }
    case 0xA5:
      if (!Needs(p, 2)) return Result(kDataLength);
      // High byte first: 01 F4 is 500 ms.
      d.autosend_interval_ms = static_cast<std::uint16_t>(p[0] << 8 | p[1]);
      return Result();
    case 0xA6:
      if (!Needs(p, 1)) return Result(kDataLength);
      d.autosend_all = p[0] != 0;
      return Result();
    case 0xA7:
      d.areas.erase(d.selected_area);
      return Result();
    case 0xA9: {
      // Creates the area on its first write and appends after that, so an area can be sent in
      // pieces; 0xA7 has to come first to start it afresh.
      Bytes& area = d.areas[d.selected_area];
      area.insert(area.end(), p.begin(), p.end());
      return Result();
    }
    case 0xAB:
      d.multichannel_eq.assign(p.begin(), p.end());
      return Result();
    case 0xAE: {
      if (!Needs(p, 2)) return DataError(kDataLength);
      DspBlock* block = FindBlock(d, BlockOf(p), unknown);
      if (unknown) return DataError(kUnknownBlock);
      return Data(FramRecord(*block));
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<Outcome> AnswerAsDevice(BoardState& state, std::uint8_t address, std::uint8_t command, Payload payload) {
  // Any address other than 0x88 is treated as the microcontroller's.
  if (address == 0x88) return Dsp(state.dsp, command, payload);
  return Micro(state.micro, command, payload);
}

bool MetersOn(const DspState& dsp) {
  if (!dsp.autosend_all) return false;
  for (const auto& [key, entry] : dsp.autoread) {
    if (entry.enabled) return true;
  }
  return false;
}

Bytes MeterFrameFor(const DspState& dsp) {
  std::int8_t readings[48] = {};
  for (const auto& [key, entry] : dsp.autoread) {
    const auto [table, channel] = key;
    // Three tables of 16 channels fill the 48 places: table 1, channel 3 lands at 1 * 16 + 3 = 19.
    // Command 0x9C accepts keys outside that range, so they are skipped here, or the index would
    // leave the array.
    if (!entry.enabled || table > 2 || channel > 15) continue;
    auto level = dsp.meter_levels.find(key);
    readings[table * 16 + channel] = level == dsp.meter_levels.end() ? 0 : level->second;
  }
  return MeterFrame(0xA2, readings);
}

}  // namespace simboard::internal
