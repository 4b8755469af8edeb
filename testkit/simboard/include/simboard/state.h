#pragma once
// What the simulated microcontroller and DSP hold. Requests change it as the devices would; tests
// read it with SimBoard::State and set it up with SimBoard::Edit.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace simboard {

using Bytes = std::vector<std::uint8_t>;

struct MicroState {
  bool in_loader = false;             // after 0x7F: the microcontroller's own loader runs
  Bytes version = {2, 1, 5};          // sent after the first data byte, 'A' in the application
  std::array<std::uint8_t, 8> attenuation{};
  std::array<std::uint8_t, 8> channel_mode{};
  std::array<std::array<std::uint8_t, 4>, 2> temperature{};  // by module and channel
  std::array<std::array<std::uint8_t, 4>, 2> protection{};
  std::array<std::uint8_t, 10> adc{};   // by ADC channel
  std::uint8_t temperature_threshold = 80;
  bool autosend_temperature = false;
  std::uint8_t model = 17;
  Bytes serial_number = {'S', 'N', '0', '0', '0', '0', '0', '0', '0', '1'};
  std::array<std::uint8_t, 2> modules{};
  std::uint8_t channels = 4;
  std::uint8_t board_id = 0;
  std::array<std::uint8_t, 2> debug{};  // level, channel
  std::uint8_t aes = 0;
  std::uint8_t led = 0;
  std::array<std::uint8_t, 5> button_leds{};
  std::uint8_t power = 1;
  std::uint8_t status = 1;              // 0xA7: stopped 0, running 1
  std::uint8_t os_ready = 0;
  std::uint8_t board_revision = 3;
  Bytes config = {0x07, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00};  // 0xA9: detected, then expected
  std::array<std::uint32_t, 8> impedances{};
  std::chrono::milliseconds restart_delay{300};  // from a reset to "machine ready"
  int resets = 0;
  // The loader's image (0x95 to 0x97): the block size given at the start, the blocks, the end's
  // sum and whether it matched.
  std::uint8_t firmware_block_size = 0;
  Bytes firmware;
  std::optional<bool> firmware_sum_matched;
};

// A block of the DSP program as its FRAM record holds it.
struct DspBlock {
  std::uint8_t tipo = 0;
  std::uint8_t page = 0;
  std::uint16_t address = 0;
  std::vector<float> values;
  std::uint8_t filter_type = 0;
};

struct AutoreadEntry {
  std::uint16_t block = 0;
  float min_db = 0;
  float max_db = 0;
  bool enabled = false;
};

struct DspState {
  std::string project_name = "SIMAMP-4";
  Bytes project_revision = {1, 0, 3};
  Bytes sample_rate = {4, 8, 0, 0, 0};  // digit by digit, four are sent
  std::string param_file_name = "SIMAMP-4-params";
  Bytes param_revision = {1, 0, 1};
  // Program and parameter transfers: what arrived between start and end, and the end's verdict.
  Bytes program;
  std::optional<bool> program_sum_matched;
  Bytes parameters;
  std::optional<bool> parameters_sum_matched;
  int reinits = 0;
  // Blocks by number, as the test declares them. Once any is declared, a block that is not answers
  // PARAM_UNKNOWNBLOCK_ERR; until then every block exists and what is written to it is kept in
  // `undeclared`.
  std::map<std::uint16_t, DspBlock> blocks;
  std::map<std::uint16_t, DspBlock> undeclared;
  // Autoread entries by table and channel; autosend at the interval while enabled.
  std::map<std::pair<std::uint8_t, std::uint8_t>, AutoreadEntry> autoread;
  std::uint16_t autosend_interval_ms = 100;
  bool autosend_all = false;
  // The meter readings sent for the enabled entries, by table and channel.
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::int8_t> meter_levels;
  std::uint8_t selected_area = 0;
  std::map<std::uint8_t, Bytes> areas;  // FIR data by area
  Bytes multichannel_eq;
};

// The microcontroller's system bootloader, spoken to over the same line while BOOT0 held it there
// at the last reset.
struct BootloaderState {
  static constexpr std::uint32_t kFlashStart = 0x08000000;
  static constexpr std::size_t kPageSize = 2048;
  static constexpr std::size_t kPages = 64;

  bool active = false;               // the bootloader runs, not the application
  std::uint8_t version = 0x31;       // 3.1: Extended Erase (0x44), never Erase (0x43)
  std::uint16_t product_id = 0x0410;
  Bytes flash = Bytes(kPages * kPageSize, 0xFF);
  bool readout_protected = false;
  bool write_protected = false;
  std::chrono::milliseconds erase_time{0};     // per erase command
  std::chrono::milliseconds program_time{0};   // per write command
  // Faults: a NACK at the n-th acknowledgement from now (1 is the next), silence from the n-th, a
  // dropped byte in the n-th answer, a corrupted byte in the next Read Memory answer.
  int nack_at = 0;
  int silent_from = 0;
  int drop_byte_in = 0;
  bool corrupt_next_read = false;
  Bytes received;       // every byte the bootloader read, in order
  int gos = 0;          // Go commands obeyed
  int entries = 0;      // times the bootloader was entered
};

struct BoardState {
  MicroState micro;
  DspState dsp;
  BootloaderState bootloader;
};

}  // namespace simboard
