// The flat filter in the eight FIR slots of the simulated DSP.

#include "src/fir_programmer.h"

#include <gmock/gmock.h>

#include "board_fixture.h"

namespace fwprime {
namespace {

using ::testing::Contains;
using simboard::Answer;
using wirebus::Bytes;

class Fir : public testhelp::OverSimBoard {};

TEST(FirRecord, HeaderNameAndTapsAreLaidOut) {
  const Bytes record = FlatFirRecord();
  ASSERT_EQ(record.size(), 2096u);
  const Bytes header(record.begin(), record.begin() + 10);
  EXPECT_EQ(header, (Bytes{0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0, 0, 0, 0}));
  EXPECT_EQ(std::string(record.begin() + 10, record.begin() + 42), "Flat" + std::string(28, '-'));
  EXPECT_EQ(Bytes(record.begin() + 42, record.begin() + 48), Bytes(6, 0));
  EXPECT_TRUE(std::all_of(record.begin() + 48, record.end() - 4, [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(Bytes(record.end() - 4, record.end()), (Bytes{0x01, 0x00, 0x00, 0x00}));
}

TEST_F(Fir, EverySlotGetsTheRecordInSeventeenBlocks) {
  FirProgrammer(comm_, log_);
  const std::vector<simboard::Request> requests = board_->Requests();
  ASSERT_EQ(requests.size(), 8u * 18);
  const Bytes record = FlatFirRecord();
  for (int slot = 0; slot < 8; ++slot) {
    SCOPED_TRACE(slot);
    const simboard::Request& select = requests[static_cast<std::size_t>(slot) * 18];
    EXPECT_EQ(select.command, 0x90);
    EXPECT_EQ(select.payload, Bytes{static_cast<std::uint8_t>(0x90 + slot)});
    for (int block = 1; block <= 17; ++block) {
      const simboard::Request& data = requests[static_cast<std::size_t>(slot) * 18 + static_cast<std::size_t>(block)];
      EXPECT_EQ(data.command, 0xA9);
      EXPECT_EQ(data.payload.size(), 128u);
    }
    Bytes expected = record;
    expected.resize(17 * 128, 0);  // the last block: 48 bytes of the record, 80 zeros
    EXPECT_EQ(board_->State().dsp.areas.at(static_cast<std::uint8_t>(0x90 + slot)), expected);
  }
  EXPECT_THAT(Lines(), Contains("[DEBUG] selecting Fir slot : 7"));
  EXPECT_THAT(Lines(), Contains("[DEBUG] now sending data for slot 7"));
}

TEST_F(Fir, AFailedSelectionSkipsItsSlotAndAFailedBlockOnlyItself) {
  for (int i = 0; i < 3; ++i) board_->ScriptOnce(0x88, 0x90, Answer::Device());
  board_->ScriptOnce(0x88, 0x90, Answer::Result(0xFF));  // slot 3
  for (int i = 0; i < 4; ++i) board_->ScriptOnce(0x88, 0xA9, Answer::Device());
  board_->ScriptOnce(0x88, 0xA9, Answer::Result(0xFF));  // slot 0, block 5
  FirProgrammer(comm_, log_);
  EXPECT_EQ(RequestsOf(0x88, 0x90).size(), 8u);
  EXPECT_EQ(RequestsOf(0x88, 0xA9).size(), 7u * 17);
  const simboard::DspState dsp = board_->State().dsp;
  EXPECT_EQ(dsp.areas.count(0x93), 0u);
  EXPECT_EQ(dsp.areas.at(0x94).size(), 17u * 128);
  EXPECT_EQ(dsp.areas.at(0x90).size(), 16u * 128);
  const std::string logged = Logged();
  EXPECT_THAT(logged, ::testing::HasSubstr("[ERROR] error selecting Fir slot : "));
  EXPECT_THAT(logged, ::testing::HasSubstr("[ERROR] error setting fir Flat on slot 0 : "));
}

}  // namespace
}  // namespace fwprime
