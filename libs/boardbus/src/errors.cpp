#include "boardbus/errors.h"

#include <array>
#include <string_view>

#include "basekit/format.h"

namespace wirebus {
namespace {

struct CodeText {
  std::uint8_t code;
  std::string_view text;
};

constexpr CodeText kCodes[] = {
    {0x01, "HAL_ERROR"},
    {0x02, "HAL_BUSY"},
    {0x03, "HAL_TIMEOUT"},
    {0x04, "MAIN_WRONG_STATUS"},
    {0x05, "M24M01_WRITE_ERR"},
    {0x06, "M24M01_READ_ERR"},
    {0x07, "M24M01_ADDR_ERR"},
    {0x08, "FM24CL64_WRITE_ERR"},
    {0x09, "FM24CL64_READ_ERR"},
    {0x0A, "FM24CL64_ADDR_ERR"},
    {0x0B, "AK5554_DEVICE_ERR"},
    {0x0C, "AK5554_CHANNEL_ERR"},
    {0x0D, "AK5554_WRITE_ERR"},
    {0x0E, "AK5554_READ_ERR"},
    {0x0F, "AK5554_BITFORMAT_ERR"},
    {0x10, "AK5554_TDMDATA_ERR"},
    {0x11, "AK4454_DEVICE_ERR"},
    {0x12, "AK4454_CHANNEL_ERR"},
    {0x13, "AK4454_WRITE_ERR"},
    {0x14, "AK4454_READ_ERR"},
    {0x15, "ADAU_DATA_SIZE_ERR"},
    {0x16, "ADAU_DATACHECKSUM_ERR"},
    {0x17, "ADAU_INVALIDBOOTDATA_ERR"},
    {0x18, "ADAU_WRITEREG_ERR"},
    {0x19, "ADAU_WRITEDATA_ERR"},
    {0x1A, "ADAU_READDATA_ERR"},
    {0x1B, "INFO_MOD_NUMBER_ERROR"},
    {0x1C, "INFO_MOD_TYPE_ERR"},
    {0x1D, "INFO_SETDEFAULT"},
    {0x1E, "PARAM_SIZE_ERR"},
    {0x1F, "PARAM_DATACHECKSUM_ERR"},
    {0x20, "PARAM_UNKNOWNBLOCK_ERR"},
    {0x21, "PARAM_PARAMETER_ERR"},
    {0x22, "PARAM_FIR_CH_ERR"},
    {0x23, "PARAM_NOTVALID_ERR"},
    {0x24, "PARAM_WRONG_TYPE_ERR"},
    {0x25, "BLOCKS_TYPE_NOT_SUPPORTED_ERR"},
    {0x26, "SCALC_UNKNOWNTYPE_ERR"},
    {0x27, "FLASH_OUTBOUNDADDRESS_ERR"},
    {0x28, "FLASH_UNLOCK_ERR"},
    {0x29, "FLASH_ERASEPAGE_ERR"},
    {0x2A, "FLASH_WRITE_ERR"},
    {0x2B, "SX1509B_READ_ERR"},
    {0x2C, "SX1509B_WRITE_ERR"},
    {0x2D, "ADS1015_READ_ERR"},
    {0x2E, "ADS1015_WRITE_ERR"},
    {0x2F, "AUTOSEND_FULL_TABLE"},
    {0x30, "AUTOSEND_ITEM_NOT_PRESENT"},
    {0x31, "AUTOSEND_TYPE_NOT_SUPPORTED"},
    {0x32, "AUTOSEND_MAX_CHANNEL_EXCEDEED_ERR"},
    {0x33, "AUTOSEND_MAX_TABLE_EXCEDEED_ERR"},
    {0x34, "AUTOSEND_ITEM_NOT_VALID"},
    {0x35, "AUTOSEND_ITEM_NOT_PROGRAMMED_ERR"},
    {0x36, "PCA9536_WRITE_ERR"},
    {0x37, "PCA9536_READ_ERR"},
    {0x38, "CONFIG_IDENTIFICATION_ERR"},
    {0x39, "AUTOSEND_INVALID_READBACK_VALUE"},
    {0x3A, "AMC6821_WRITE_ERR"},
    {0x3B, "AMC6821_READ_ERR"},
    {0x3C, "ADS7828_WRITE_ERR"},
    {0x3D, "ADS7828_READ_ERR"},
    {0x3E, "ADS7828_ACCESS_ERR"},
    {0x3F, "TAS6424_WRITE_ERR"},
    {0x40, "TAS6424_READ_ERR"},
    {0x41, "TAS6424_ERROR"},
    {0x42, "PARAM_CPR_ADDR_CORRUPTED_ERR"},
    {0x43, "BLOCKS_READ_ONLY_PARAMETER_ERR"},
    {0xFA, "WIREBUS_MALLOC_ERR"},
    {0xFB, "WIREBUS_DATALEN_ERR"},
    {0xFC, "WIREBUS_CHKSUM_ERR"},
    {0xFD, "WIREBUS_NOEOX_ERR"},
    {0xFE, "WIREBUS_CMDTOUT_ERR"},
    {0xFF, "WIREBUS_CMDNOTSUPPORTED_ERR"},
};

constexpr std::array<std::string_view, 32> kDeviceNames = {
    "DSP ADAU1466",
    "EEPROM M24M02",
    "FRAM FM24CL",
    "ADC audio channels 1-4",
    "ADC audio channels 5-8",
    "DAC audio channels 1-4",
    "DAC audio channels 5-8",
    "ADC temperatures and protections channels 1-4",
    "ADC temperatures and protections channels 5-8",
    "Driver led and button on 418Q",
    "Fan controller (interface FCX9900) channels 1-4",
    "Fan controller (interface FCX9900) channels 5-8",
    "Temperature and protection converter with current and voltage read for power modules channels 1-4",
    "Voltage and current conevrter channels 1-4",
    "Temperature and protection converter with current and voltage read for power modules channels 5-8",
    "Voltage and current conevrter channels 5-8",
    "I/O expander",
    "TAS6424 amplifier module",
    "unused",
    "unused",
    "unused",
    "Unused",
    "Unused",
    "Unused",
    "Unused",
    "Unused",
    "Unused",
    "Unused",
    "Unused",
    "Unused",
    "Unused",
    "Unused",
};

}  // namespace

basekit::Error getErrorString(std::uint8_t code) {
  for (const CodeText& entry : kCodes) {
    if (entry.code == code) return basekit::Error(std::string(entry.text));
  }
  return basekit::Error(basekit::Format("error number '%#X' ", code));
}

std::string ReturnStatusString(int bit) {
  if (bit < 0 || bit >= static_cast<int>(kDeviceNames.size())) return "not found";
  return std::string(kDeviceNames[static_cast<std::size_t>(bit)]);
}

}  // namespace wirebus
