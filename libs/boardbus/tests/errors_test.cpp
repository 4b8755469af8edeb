// The error code and device name tables.

#include "boardbus/errors.h"

#include <gtest/gtest.h>

namespace wirebus {
namespace {

TEST(ErrorCodes, EachCodeHasItsTextAndOthersTheirNumber) {
  struct Case {
    std::uint8_t code;
    std::string_view text;
  };
  const Case cases[] = {
      {0x01, "HAL_ERROR"},
      {0x04, "MAIN_WRONG_STATUS"},
      {0x43, "BLOCKS_READ_ONLY_PARAMETER_ERR"},
      {0xFC, "WIREBUS_CHKSUM_ERR"},
      {0xFE, "WIREBUS_CMDTOUT_ERR"},
      {0xFF, "WIREBUS_CMDNOTSUPPORTED_ERR"},
      {0x44, "error number '0X44' "},
      {0x00, "error number '0X0' "},
      {0x4F, "error number '0X4F' "},
      {0xF9, "error number '0XF9' "},
  };
  for (const Case& c : cases) EXPECT_EQ(getErrorString(c.code).Text(), c.text) << int(c.code);

  int named = 0;
  for (int code = 0; code < 256; ++code) {
    if (!getErrorString(static_cast<std::uint8_t>(code)).Text().starts_with("error number")) ++named;
  }
  EXPECT_EQ(named, 73);
}

TEST(DeviceNames, BitNumbersNameTheDevices) {
  EXPECT_EQ(ReturnStatusString(0), "DSP ADAU1466");
  EXPECT_EQ(ReturnStatusString(17), "TAS6424 amplifier module");
  EXPECT_EQ(ReturnStatusString(18), "unused");
  EXPECT_EQ(ReturnStatusString(21), "Unused");
  EXPECT_EQ(ReturnStatusString(31), "Unused");
  EXPECT_EQ(ReturnStatusString(32), "not found");
  EXPECT_EQ(ReturnStatusString(-1), "not found");
}

}  // namespace
}  // namespace wirebus
