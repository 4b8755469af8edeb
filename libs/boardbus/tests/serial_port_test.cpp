// The line settings, as a value: a pseudo-terminal would not keep parity or the data bits.

#include "boardbus/serial_port.h"

#include <gtest/gtest.h>

namespace wirebus {
namespace {

TEST(SerialSettings, RawEightBitsOneStopBitAndATenthOfASecondReads) {
  for (Parity parity : {Parity::kNone, Parity::kEven}) {
    auto t = MakeTermios({.baud = 115200, .parity = parity});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t->c_cflag & CSTOPB, 0u);
    EXPECT_NE(t->c_cflag & CLOCAL, 0u);
    EXPECT_NE(t->c_cflag & CREAD, 0u);
    EXPECT_EQ(t->c_cflag & CRTSCTS, 0u);
    EXPECT_EQ((t->c_cflag & PARENB) != 0, parity == Parity::kEven);
    EXPECT_EQ(t->c_cflag & PARODD, 0u);
    // No flow control by XON/XOFF, no echo, no lines, no CR/LF mapping.
    EXPECT_EQ(t->c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t->c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t->c_oflag & OPOST, 0u);
    EXPECT_EQ(t->c_cc[VMIN], 0);
    EXPECT_EQ(t->c_cc[VTIME], 1);
    EXPECT_EQ(cfgetospeed(&*t), static_cast<speed_t>(B115200));
    EXPECT_EQ(cfgetispeed(&*t), static_cast<speed_t>(B115200));
  }
  auto slower = MakeTermios({.baud = 57600});
  ASSERT_TRUE(slower);
  EXPECT_EQ(cfgetospeed(&*slower), static_cast<speed_t>(B57600));
  EXPECT_EQ(MakeTermios({.baud = 12345}).error().Text(), "invalid baud rate 12345");
}

TEST(SerialPortOpen, AMissingDeviceIsTheSystemsError) {
  auto port = SerialPort::Open("/dev/no-such-tty", {});
  ASSERT_FALSE(port);
  EXPECT_EQ(port.error().Text(), "open /dev/no-such-tty: no such file or directory");
}

}  // namespace
}  // namespace wirebus
