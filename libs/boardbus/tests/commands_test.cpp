// The command set over the simulated board: every checked operation refuses a bad payload without
// sending anything, and sends a good one as it should.

#include <gtest/gtest.h>

#include <functional>

#include "board_fixture.h"
#include "boardbus/errors.h"

namespace wirebus {
namespace {

using Op = std::function<Reply(Communicator&)>;
using Commands = testing::OverSimBoard;

// Turns a member function and a payload into a call that can sit in a table. The payload is
// captured by value because the operation takes a span: the span then points into the copy held by
// the Op, not into a temporary that is gone once the table is built.
Op With(Reply (Communicator::*op)(std::span<const std::uint8_t>), Bytes payload) {
  return [op, payload](Communicator& c) { return (c.*op)(payload); };
}

// Runs each operation with a payload it must refuse and compares both parts of the reply. Error
// texts are matched character for character, including their odd spelling and double spaces, so a
// tidied message in the library needs the same change here.
TEST_F(Commands, ARefusedPayloadIsNeverSent) {
  struct Case {
    std::string_view name;
    Op op;
    Bytes data;  // the code given back
    std::string_view error;
  };
  using C = Communicator;
  // Many cases sit just past a limit: channel 8 where 7 is the last, ADC channel 10 where 9 is,
  // board ID 255 where 254 is. The data is mostly 0x4F, but some operations give 0xFE and the area
  // selection gives none. The power and status errors print the value in binary, so 2 appears as
  // 10 and 5 as 101, while the area error prints hexadecimal.
  const Case cases[] = {
      {"attenuation short", With(&C::MicroCmdSetAttenuation, {2}), {0x4F}, "error invalid payload lenght "},
      {"channel mode length", With(&C::MicroCmdSetChMode, {1}), {0x4F}, "payload not valid : length min []byte{} payload is 2 "},
      {"channel mode channel", With(&C::MicroCmdSetChMode, {8, 0}), {0x4F}, "error invalid channel "},
      {"channel mode mode", With(&C::MicroCmdSetChMode, {0, 3}), {0x4F}, "error invalid mode '3' ( allowed mode : 0 = SE , 1 = BTL ) "},
      {"get channel mode length", With(&C::MicroCmdGetChMode, {}), {0x4F}, "error  invalid payload lenght"},
      {"get channel mode channel", With(&C::MicroCmdGetChMode, {8}), {0x4F}, "error  invalid  channel number"},
      {"adc length", With(&C::MicroCmdGetAdcCh, {1, 2}), {0x4F}, "error invalid payload lenght"},
      {"adc channel", With(&C::MicroCmdGetAdcCh, {10}), {0x4F}, "error : invalid payload ( wrong channel number : min 0, max 9 ) "},
      {"temperature threshold", With(&C::MicroCmdSetTempTH, {}), {0x4F}, "error invalid payload lenght "},
      {"module", With(&C::MicroCmdSetModuleAmpli, {1}), {0xFE}, "error invalid payload lenght "},
      {"channel count", With(&C::MicroCmdSetNChannel, {4, 4}), {0xFE}, "error invalid payload lenght "},
      {"board id length", With(&C::MicroCmdSetID, {}), {0x4F}, "error  invalid payload lenght"},
      {"board id 255", With(&C::MicroCmdSetID, {255}), {0x4F}, "invalid board ID : min 0 ,max 254"},
      {"debug length", With(&C::MicroCmdSetDebug, {1}), {0x4F}, "error invalid payload lenght  "},
      {"debug level", With(&C::MicroCmdSetDebug, {4, 0}), {0x4F}, "error invalid payload (debug level) 4"},
      {"debug channel", With(&C::MicroCmdSetDebug, {0, 3}), {0x4F}, "error invalid payload (wrong channel) 3"},
      {"firmware start", With(&C::MicroCmdStartFirmwareProg, {}), {0x4F}, "error invalid payload lenght"},
      {"firmware block", With(&C::MicroCmdBlockFirmware, {}), {0x4F}, "error invalid payload lenght"},
      {"firmware end", With(&C::MicroCmdEndFirmwareProg, {1, 2, 3}), {0x4F}, "error invalid payload lenght"},
      {"model", With(&C::MicroCmdSetModel, {1, 2}), {0x4F}, "error  invalid payload lenght"},
      {"temperature", With(&C::MicroCmdGetTemp, {0}), {0xFE}, "error invalid payload lenght "},
      {"protection length", With(&C::MicroCmdGetProtect, {0}), {0x4F}, "error  invalid payload lenght"},
      {"protection module", With(&C::MicroCmdGetProtect, {2, 0}), {0x4F}, "error invalid module number "},
      {"protection channel", With(&C::MicroCmdGetProtect, {0, 4}), {0x4F}, "error invalid module number "},
      {"power length", With(&C::MicroCmdPower, {}), {0x4F}, "invalid payload : invalid length "},
      {"power value", With(&C::MicroCmdPower, {2}), {0x4F}, "invalid payload 10 : not 0x00 and not 0x01"},
      {"serial number", With(&C::MicroCmdSetSerialNumber, Bytes(9, '1')), {0xFE}, "error invalid payload lenght "},
      {"aes", With(&C::MicroCmdSetAES, {}), {0x4F}, "error invalid payload lenght "},
      {"led", With(&C::MicroCmdSetLedStatus, {1, 1}), {0x4F}, "error invalid payload lenght "},
      {"status length", With(&C::MicroCmdSetStatus, {}), {0x4F}, "invalid payload : invalid length "},
      {"status value", With(&C::MicroCmdSetStatus, {5}), {0x4F}, "invalid payload 101 : not 0x00 and not 0x01"},
      {"os ready", With(&C::MicroCmdOSReady, {}), {0x4F}, "error invalid payload length "},
      {"button leds", With(&C::MicroCmdSetLEDButton, {1, 2, 3, 4}), {0x4F}, "error invalid payload length "},
      {"area", [](C& c) { return c.DspCmdSelectArea(0x98); }, {}, "selected invalid area '98' : area must be >= 0x90 and <= 0x97 "},
      {"dsp block", With(&C::DspCmdBlockDspProg, {}), {0x4F}, "error invalid payload lenght"},
      {"dsp end", With(&C::DspCmdEndDspProg, {1}), {0x4F}, "error  invalid payload lenght"},
      {"par info", With(&C::DspCmdSetParInfo, {1, 2}), {0x4F}, "error  invalid payload lenght"},
      {"get par info", With(&C::DspCmdGetParInfo, {1}), {0x4F}, "error  invalid payload lenght"},
      {"par float", With(&C::DspCmdSetParFloat, {1, 2, 3}), {0x4F}, "error  invalid payload lenght"},
      {"get par float", With(&C::DspCmdGetParFloat, {1, 2}), {0x4F}, "error  invalid payload lenght"},
      {"param block", With(&C::DspCmdBlockParam, {}), {0x4F}, "error invalid payload lenght"},
      {"param end", With(&C::DspCmdEndParamProg, {}), {0x4F}, "error  invalid payload lenght"},
      {"autoread add", With(&C::DspCmdAutoreadAdd, Bytes(12)), {0x4F}, "error  invalid payload lenght"},
      {"autoread remove", With(&C::DspCmdAutoreadRemove, {1}), {0x4F}, "error  invalid payload lenght"},
      {"autoread remove all", With(&C::DspCmdAutoreadRemoveAll, {}), {0x4F}, "error , invalid payload lenght"},
      {"autosend enable", With(&C::DspCmdAutosendEnable, {1, 1}), {0x4F}, "error  invalid payload lenght"},
      {"autoread read", With(&C::DspCmdAutoreadRead, {1}), {0x4F}, "error  invalid payload lenght"},
      {"autosend all", With(&C::DspCmdAutosendEnableAll, {}), {0x4F}, "error  invalid payload lenght"},
  };
  for (const Case& c : cases) {
    // Adds the case name to any failure below, since all cases share the same lines.
    SCOPED_TRACE(c.name);
    const Reply reply = c.op(comm_);
    EXPECT_EQ(reply.data, c.data);
    EXPECT_EQ(ErrorOf(reply), c.error);
  }
  // Nothing of them reached the board: the next request is the first it reads.
  ASSERT_TRUE(comm_.MicroCmdVersion().ok());
  // The version request above went out after all the refused ones. Bytes on the serial line keep
  // their order, so a frame sent by mistake would have been recorded before it and the count would
  // be above 1.
  ASSERT_TRUE(board_->WaitForRequests(1, std::chrono::seconds(2)));
  EXPECT_EQ(board_->Requests().size(), 1u);
}

// The counterpart of the refusals: each payload here must reach the board, and the request the
// board recorded is compared with the table. Micro operations go to address 0x80 and Dsp
// operations to 0x88.
TEST_F(Commands, AnAcceptedPayloadIsSentAsItShould) {
  struct Case {
    std::string_view name;
    Op op;
    std::uint8_t address;
    std::uint8_t command;
    Bytes sent;
  };
  using C = Communicator;
  // Several cases are the last accepted values, such as board ID 254, ADC channel 9 and protection
  // {1, 3}. Others show a value changed on its way: attenuation 200 is cut to 127, sent as 0x7F,
  // and the FRAM block 0xABCD1234 loses its upper half, leaving 0x1234, which goes out high byte
  // first as 0x12, 0x34. In the float case the last four bytes are 1.0, low byte first.
  const Case cases[] = {
      {"attenuation above 127", With(&C::MicroCmdSetAttenuation, {2, 200}), 0x80, 0x81, {0x02, 0x7F}},
      {"get attenuation", [](C& c) { return c.MicroCmdGetAttenuation(3); }, 0x80, 0x82, {3}},
      {"channel mode 2", With(&C::MicroCmdSetChMode, {7, 2}), 0x80, 0x83, {7, 2}},
      {"adc channel goes with the request", With(&C::MicroCmdGetAdcCh, {9}), 0x80, 0x85, {9}},
      {"board id 254", With(&C::MicroCmdSetID, {254}), 0x80, 0x90, {254}},
      {"debug", With(&C::MicroCmdSetDebug, {3, 2}), 0x80, 0x94, {3, 2}},
      {"protection", With(&C::MicroCmdGetProtect, {1, 3}), 0x80, 0x9C, {1, 3}},
      {"power off", With(&C::MicroCmdPower, {0}), 0x80, 0x9E, {0}},
      {"serial number", With(&C::MicroCmdSetSerialNumber, Bytes(10, '7')), 0x80, 0xA1, Bytes(10, '7')},
      {"status", With(&C::MicroCmdSetStatus, {1}), 0x80, 0xA7, {1}},
      {"button leds", With(&C::MicroCmdSetLEDButton, {1, 2, 3, 4, 5}), 0x80, 0xAF, {1, 2, 3, 4, 5}},
      {"version", [](C& c) { return c.MicroCmdVersion(); }, 0x80, 0x80, {}},
      {"area", [](C& c) { return c.DspCmdSelectArea(0x97); }, 0x88, 0x90, {0x97}},
      {"fram block", [](C& c) { return c.DspCmdGetBlockFramData(0x1234); }, 0x88, 0xAE, {0x12, 0x34}},
      {"fram block keeps the low 16 bits", [](C& c) { return c.DspCmdGetBlockFramData(0xABCD1234); }, 0x88, 0xAE, {0x12, 0x34}},
      {"interval", With(&C::DspCmdSetAutosendInterval, {0x01, 0xF4}), 0x88, 0xA5, {0x01, 0xF4}},
      {"par float", With(&C::DspCmdSetParFloat, {0, 5, 1, 0, 0, 0x80, 0x3F}), 0x88, 0x97, {0, 5, 1, 0, 0, 0x80, 0x3F}},
      {"reinit", [](C& c) { return c.DspCmdReinit(); }, 0x88, 0x94, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the wait below would be satisfied by an earlier case's request.
    board_->ClearRequests();
    const Reply reply = c.op(comm_);
    EXPECT_TRUE(reply.ok()) << ErrorOf(reply);
    ASSERT_TRUE(board_->WaitForRequests(1, std::chrono::seconds(2)));
    // Taken as a copy, so the three comparisons look at the same request.
    const simboard::Request request = board_->Requests().back();
    EXPECT_EQ(request.address, c.address);
    EXPECT_EQ(request.command, c.command);
    EXPECT_EQ(request.payload, c.sent);
  }
  // The cut value is also what the board stored: channel 2 was asked for 200 and holds 127.
  EXPECT_EQ(board_->State().micro.attenuation[2], 127);
  EXPECT_EQ(board_->State().micro.status, 1);
}

TEST_F(Commands, TheDebugReadGivesTheTimeOutCodeOnAnyFailure) {
  // The scripted answer serves one request: the first read fails with code 0x01, and the second
  // gets the board's normal answer. On the failure the data becomes 0xFE, while the error text
  // still names the real cause, HAL_ERROR.
  board_->ScriptOnce(0x80, 0xA0, simboard::Answer::Data({}, 0x01));
  const Reply failed = comm_.MicroCmdGetDebug();
  EXPECT_EQ(failed.data, (Bytes{0xFE}));
  EXPECT_EQ(ErrorOf(failed), "HAL_ERROR");
  EXPECT_EQ(comm_.MicroCmdGetDebug().data, (Bytes{0, 0}));
}

}  // namespace
}  // namespace wirebus

namespace wirebus {
namespace {

// Checks the simulator as much as the library: other tests rely on it storing parameters, refusing
// unknown blocks and sending meters. The steps build on each other, so their order matters.
TEST_F(Commands, TheSimulatedDspKeepsWhatItIsSent) {
  board_->Edit([](simboard::BoardState& s) {
    // Requests name this block by its number, high byte first: 0x01, 0x05. In the FRAM record read
    // back below, tipo 4 and page 1 share the first byte, 0x84, and the address 0x0203 follows as
    // 0x03, 0x02. The second value appears there as 3.0, not 2.0, because it is overwritten before
    // the record is read.
    s.dsp.blocks[0x0105] = {.tipo = 4, .page = 1, .address = 0x0203, .values = {1.0f, 2.0f}, .filter_type = 0};
  });
  const Bytes one = {0, 0, 0x80, 0x3F};  // 1.0 as the bus sends floats
  // As a 32-bit float 3.0 is 0x40400000, so low byte first it is 0, 0, 0x40, 0x40. The third byte
  // is the index of the value; index 0 must keep its 1.0, which is read back below.
  EXPECT_TRUE(comm_.DspCmdSetParFloat(Bytes{0x01, 0x05, 1, 0, 0, 0x40, 0x40}).ok());  // 3.0 into value 1
  EXPECT_EQ(comm_.DspCmdGetParFloat(Bytes{0x01, 0x05, 1}).data, (Bytes{0, 0, 0x40, 0x40}));
  EXPECT_EQ(comm_.DspCmdGetParFloat(Bytes{0x01, 0x05, 0}).data, one);
  EXPECT_EQ(ErrorOf(comm_.DspCmdSetParFloat(Bytes{0x01, 0x06, 0, 0, 0, 0, 0})), "PARAM_UNKNOWNBLOCK_ERR");
  EXPECT_TRUE(comm_.DspCmdSetParInfo(Bytes{0x01, 0x05, 7}).ok());
  EXPECT_EQ(comm_.DspCmdGetParInfo(Bytes{0x01, 0x05}).data, (Bytes{7}));
  // The FRAM record: type and page, the address low byte first, then the values.
  EXPECT_EQ(comm_.DspCmdGetBlockFramData(0x0105).data,
            (Bytes{0x84, 0x03, 0x02, 0, 0, 0x80, 0x3F, 0, 0, 0x40, 0x40}));
  EXPECT_EQ(ErrorOf(comm_.DspCmdGetBlockFramData(0x0106)), "PARAM_UNKNOWNBLOCK_ERR");

  // An autoread entry, enabled, with autosend on: meters come at the interval with its level.
  board_->Edit([](simboard::BoardState& s) { s.dsp.meter_levels[{1, 2}] = -12; });
  // Subscribed before autosend is switched on, so that the first meter frame already has a
  // receiver.
  auto meters = comm_.GetAutoreadData();
  // The minimum of -60 is 0xC2700000 as a float and is sent as 0, 0, 0x70, 0xC2; the four zero
  // bytes after it are the maximum.
  Bytes entry = {2, 1, 0x01, 0x05, 0, 0, 0, 0x70, 0xC2, 0, 0, 0, 0};  // CHL003 output, -60 to 0 dB
  EXPECT_TRUE(comm_.DspCmdAutoreadAdd(entry).ok());
  // The answer is one byte shorter than the entry, 12 against 13: the fifth byte, between the
  // block number and the minimum, is not given back.
  EXPECT_EQ(comm_.DspCmdAutoreadRead(Bytes{2, 1}).data, (Bytes{2, 1, 0x01, 0x05, 0, 0, 0x70, 0xC2, 0, 0, 0, 0}));
  EXPECT_EQ(ErrorOf(comm_.DspCmdAutoreadRead(Bytes{3, 1})), "AUTOSEND_ITEM_NOT_PRESENT");
  EXPECT_TRUE(comm_.DspCmdSetAutosendInterval(Bytes{0, 20}).ok());
  EXPECT_TRUE(comm_.DspCmdAutosendEnable(Bytes{2, 1, 1}).ok());
  EXPECT_TRUE(comm_.DspCmdAutosendEnableAll(Bytes{1}).ok());
  // The three seconds are an upper bound; the call returns as soon as a reading comes.
  auto reading = meters.ReceiveFor(std::chrono::seconds(3));
  ASSERT_TRUE(reading);
  EXPECT_FLOAT_EQ(reading->Output[2].Value, -12.0f);
  // An output without an autoread entry stays at 0, so the level reached its own output and no
  // other.
  EXPECT_FLOAT_EQ(reading->Output[1].Value, 0.0f);
  EXPECT_TRUE(comm_.DspCmdAutosendEnableAll(Bytes{0}).ok());
}

// The first byte of the version tells which program is answering: 'A' at the start, 'B' after the
// update command, and 'A' again after the reset. The other three bytes stay the same throughout.
TEST_F(Commands, TheSimulatedMicrocontrollerRestartsIntoItsLoaderAndChecksTheImage) {
  EXPECT_EQ(comm_.MicroCmdVersion().data, (Bytes{'A', 2, 1, 5}));
  EXPECT_TRUE(comm_.MicroCmdUpdate().ok());
  EXPECT_EQ(comm_.MicroCmdVersion().data, (Bytes{'B', 2, 1, 5}));
  EXPECT_TRUE(comm_.MicroCmdStartFirmwareProg(Bytes{4}).ok());
  EXPECT_TRUE(comm_.MicroCmdBlockFirmware(Bytes{1, 2, 3, 4}).ok());
  // The image bytes add up to 1 + 2 + 3 + 4 = 10. Read low byte first, {0, 0, 0, 10} is 10 *
  // 16777216 and is refused, while {10, 0, 0, 0} is 10 and is accepted. The refusal does not
  // discard the block already sent, since the second attempt succeeds without sending it again.
  EXPECT_EQ(ErrorOf(comm_.MicroCmdEndFirmwareProg(Bytes{0, 0, 0, 10})), "WIREBUS_CHKSUM_ERR");  // sum low byte first
  EXPECT_TRUE(comm_.MicroCmdEndFirmwareProg(Bytes{10, 0, 0, 0}).ok());
  EXPECT_EQ(board_->State().micro.firmware, (Bytes{1, 2, 3, 4}));
  EXPECT_TRUE(comm_.MicroCmdReset().ok());
  EXPECT_EQ(comm_.MicroCmdVersion().data, (Bytes{'A', 2, 1, 5}));
}

}  // namespace
}  // namespace wirebus
