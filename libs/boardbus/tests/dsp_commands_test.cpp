// Meter tables, DSP programming, FIR slots and channel modes: the payloads that reach the board,
// and the names refused before anything is sent.

#include <gmock/gmock.h>

#include <cmath>
#include <functional>

#include "dsp_fixture.h"

namespace dsp {
namespace {

using simboard::Answer;
using wirebus::Bytes;

// The handler is opened without the coherence check, so the requests the board records come from
// the calls under test and not from a background thread.
class Commands : public testing::DspOverSimBoard {
 protected:
  // The base SetUp has to run first: Open needs the communicator and the temporary folder that the
  // base class provides.
  void SetUp() override {
    DspOverSimBoard::SetUp();
    handler_ = Open(CopyScheme(testing::kScheme4x4));
    ASSERT_TRUE(handler_);
  }
  std::unique_ptr<Communicator> handler_;
};

// Lays out each float as its four IEEE 754 bytes, lowest first. For example, -60 has the bits
// 0xC2700000 and becomes 00 00 70 C2.
Bytes Floats(std::initializer_list<float> values) {
  Bytes out;
  for (float value : values) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
  }
  return out;
}

// Drops the value and keeps the error, so calls that return a value, such as SetChannelState, fit
// the same `run` column as those that return nothing.
template <class T>
basekit::Result<void> Void(const basekit::Result<T>& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

// Takes `head` by value, so the caller's bytes stay as they were and the extended copy is
// returned.
Bytes Join(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST_F(Commands, EachOperationSendsItsPayload) {
  struct Case {
    std::string name;
    std::function<basekit::Result<void>(Communicator&)> run;
    std::uint8_t address;
    std::uint8_t command;
    Bytes payload;
  };
  // Channels go out as their number less one, so CHL002 is 1, and the tables output and limiter
  // are 1 and 2. Integers such as the interval go high byte first (500 is 0x01F4), unlike the
  // floats. The area byte is 0x90 plus the area, so 7 gives 0x97. Names are accepted in either
  // case. The row that selects the area must stay ahead of the one that sends FIR data, because
  // the data lands in the area selected last.
  const Case cases[] = {
      {"add entry", [](Communicator& h) { return h.AddAutosendEntry("output", "CHL002", -60, 0); }, 0x88, 0x9C,
       Join({0x01, 0x01, 0x00, 135, 0x00}, Floats({-60, 0}))},
      {"add limiter entry", [](Communicator& h) { return h.AddAutosendEntry("Limiter", "chl001", -20, 6); }, 0x88, 0x9C,
       Join({0x00, 0x02, 0x00, 125, 0x00}, Floats({-20, 6}))},
      {"enable", [](Communicator& h) { return h.EnableSendAutoreadData("CHL002", "OUTPUT"); }, 0x88, 0xA0, {1, 1, 1}},
      {"disable", [](Communicator& h) { return h.DisableSendAutoreadData("chl002", "output"); }, 0x88, 0xA0, {1, 1, 0}},
      {"remove", [](Communicator& h) { return h.RemoveAutosendEntry("CHL002", "output"); }, 0x88, 0x9D, {1, 1}},
      {"remove all", [](Communicator& h) { return h.RemoveAllAutosendEntry("limiter"); }, 0x88, 0x9F, {2}},
      {"interval", [](Communicator& h) { return h.SetAutosendInterval(500); }, 0x88, 0xA5, {0x01, 0xF4}},
      {"interval max", [](Communicator& h) { return h.SetAutosendInterval(65535); }, 0x88, 0xA5, {0xFF, 0xFF}},
      {"start all", [](Communicator& h) { return h.StartAllAutosend(); }, 0x88, 0xA6, {1}},
      {"stop all", [](Communicator& h) { return h.StopAllAutosend(); }, 0x88, 0xA6, {0}},
      {"reinit", [](Communicator& h) { return h.Reinit(); }, 0x88, 0x94, {}},
      {"program start", [](Communicator& h) { return h.StartDspProg(); }, 0x88, 0x91, {}},
      {"program block", [](Communicator& h) { return h.SendDspProgBlock(Bytes{1, 2}); }, 0x88, 0x92, {1, 2}},
      {"program end", [](Communicator& h) { return h.SendDspEndProg(Bytes{0, 0, 0, 3}); }, 0x88, 0x93, {0, 0, 0, 3}},
      {"parameters start", [](Communicator& h) { return h.StartDspParamProg(); }, 0x88, 0x99, {}},
      {"parameters block", [](Communicator& h) { return h.SendDspParamBlock(Bytes{4}); }, 0x88, 0x9A, {4}},
      {"parameters end", [](Communicator& h) { return h.SendDspEndParamProg(Bytes{0, 0, 0, 4}); }, 0x88, 0x9B, {0, 0, 0, 4}},
      {"fir area", [](Communicator& h) { return h.FirSelectArea(7); }, 0x88, 0x90, {0x97}},
      {"fir data", [](Communicator& h) { return h.FirProgData(Bytes{9, 8, 7}); }, 0x88, 0xA9, {9, 8, 7}},
      {"set channel state", [](Communicator& h) { return Void(h.SetChannelState("CHL003", 1)); }, 0x80,
       0x83, {2, 1}},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so the size of 1 below shows that this operation sent exactly one
    // request. That assertion is fatal because the lines after it index sent[0].
    board_->ClearRequests();
    auto done = c.run(*handler_);
    EXPECT_TRUE(done) << c.name << ": " << done.error().Text();
    const std::vector<simboard::Request> sent = board_->Requests();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].address, c.address) << c.name;
    EXPECT_EQ(sent[0].command, c.command) << c.name;
    EXPECT_EQ(sent[0].payload, c.payload) << c.name;
  }
  // What the whole table leaves behind on the board: the interval from the last row that set it,
  // the FIR bytes in area 0x97, and mode 1 at index 2, which is CHL003.
  const simboard::BoardState state = board_->State();
  EXPECT_EQ(state.dsp.autosend_interval_ms, 65535);
  EXPECT_EQ(state.dsp.areas.at(0x97), (Bytes{9, 8, 7}));
  EXPECT_EQ(state.micro.channel_mode[2], 1);
}

TEST_F(Commands, BadNamesAndValuesAreRefusedBeforeAnythingIsSent) {
  struct Case {
    std::function<basekit::Result<void>(Communicator&)> run;
    std::string error;
  };
  // 0 and 65536 lie just outside the interval range, whose upper end 65535 is accepted in the
  // table above. CHL009 is a well-formed channel name, so its refusal comes later, when the block
  // is looked up in the scheme. The unknown table name is quoted in upper case by AddAutosendEntry
  // and as given by DisableSendAutoreadData.
  const Case cases[] = {
      {[](Communicator& h) { return h.SetAutosendInterval(0); },
       "invalid interval value : interval must be  >= 1 ms and < 65536 ms"},
      {[](Communicator& h) { return h.SetAutosendInterval(65536); },
       "invalid interval value : interval must be  >= 1 ms and < 65536 ms"},
      {[](Communicator& h) { return h.EnableSendAutoreadData("ch1", "input"); }, "invalid channel name ch1"},
      {[](Communicator& h) { return h.EnableSendAutoreadData("CHL000", "input"); }, "invalid channel name CHL000"},
      {[](Communicator& h) { return h.RemoveAutosendEntry("CHL300", "input"); }, "invalid channel name CHL300"},
      {[](Communicator& h) { return h.DisableSendAutoreadData("CHL001", "meters"); },
       "wrong table name : meters , allowed values are : 'input' , 'output' , 'limiter' ( output limits) "},
      {[](Communicator& h) { return h.AddAutosendEntry("inmeters", "CHL001", 0, 0); }, "invalid table name INMETERS"},
      {[](Communicator& h) { return h.AddAutosendEntry("input", "CHL009", 0, 0); },
       "block 'RBACK-1' doesn't exist in section[INPUT]channel[CHL009] "},
      {[](Communicator& h) { return Void(h.GetChannelState("ch")); }, "invalid channel name ch"},
      {[](Communicator& h) { return Void(h.GetChannelState("CHL000")); }, "invalid channel name CHL000"},
      {[](Communicator& h) { return Void(h.SetChannelState("CHL", 1)); }, "invalid channel name CHL"},
  };
  for (const Case& c : cases) {
    auto done = c.run(*handler_);
    ASSERT_FALSE(done) << c.error;
    EXPECT_EQ(done.error().Text(), c.error);
  }
  // The recorded requests are not cleared between cases, so this one check covers the whole table
  // as well as the opening of the handler.
  EXPECT_TRUE(board_->Requests().empty());
}

TEST(ChannelIndex, TheNumberAfterChlLessOne) {
  struct Case {
    std::string name;
    int index;  // -1: refused with `error`
    std::string error;
  };
  // Leading zeros do not matter: chl10 and CHL010 both give 9. Accepted numbers run from 1 to 256,
  // so the index runs from 0 to 255 and fits the single byte used in the payloads.
  const Case cases[] = {
      {"chl10", 9, ""},
      {"CHL010", 9, ""},
      {"CHL001", 0, ""},
      {"CHL256", 255, ""},
      {"ch1", -1, "invalid channel name ch1"},
      {"CHL000", -1, "invalid channel name CHL000"},
      {"CHL257", -1, "invalid channel name CHL257"},
      {"chlx", -1, "strconv.Atoi: parsing \"x\": invalid syntax"},
  };
  for (const Case& c : cases) {
    auto index = getChannelNumberFromNameBase0(c.name);
    if (c.index < 0) {
      EXPECT_EQ(index.error().Text(), c.error) << c.name;
    } else {
      EXPECT_EQ(index.value_or(0), c.index) << c.name;
    }
  }
}

TEST_F(Commands, RepliesAreRead) {
  // The board keys its entries by table and then channel, so {0, 9} is the input table and CHL010.
  // The request below carries the same pair the other way round, as {9, 0}.
  board_->Edit([](simboard::BoardState& s) {
    s.dsp.autoread[{0, 9}] = {.block = 103, .min_db = -50, .max_db = 10, .enabled = false};
    s.micro.channel_mode[1] = 2;
  });
  auto entry = handler_->ReadAutosendEntry("chl10", "input");
  ASSERT_TRUE(entry) << entry.error().Text();
  // The name comes back in its three-digit upper case form, although the call was made with chl10.
  EXPECT_EQ(entry->ChannelName, "CHL010");
  EXPECT_EQ(entry->MinDB, -50.0f);
  EXPECT_EQ(entry->MaxDB, 10.0f);
  EXPECT_EQ(board_->Requests().back().payload, (Bytes{9, 0}));
  // Replaces one reply with three bytes, too few for an entry. The call must fail and list the
  // bytes in decimal instead of decoding part of them. An empty reply to GetChannelState below is
  // refused in the same way.
  board_->ScriptOnce(0x88, 0xA1, Answer::Data({1, 2, 3}));
  EXPECT_EQ(handler_->ReadAutosendEntry("CHL001", "input").error().Text(),
            "error: received invalid data from micro [1 2 3]");

  EXPECT_EQ(handler_->GetChannelState("CHL002").value_or(0), 2);
  EXPECT_EQ(board_->Requests().back().payload, (Bytes{1}));
  board_->ScriptOnce(0x80, 0x84, Answer::Data({}));
  EXPECT_EQ(handler_->GetChannelState("CHL002").error().Text(), "error: received invalid data from micro []");

  // The two bytes of block number 0x0203 differ, so the payload {2, 3} shows that the high byte is
  // sent first.
  board_->Edit([](simboard::BoardState& s) { s.dsp.undeclared[0x0203].values = {1.5f}; });
  auto fram = handler_->GetFramData(0x0203);
  ASSERT_TRUE(fram);
  EXPECT_EQ(fram->size(), 7u);
  EXPECT_EQ(board_->Requests().back().payload, (Bytes{2, 3}));
}

TEST(Fir, TapsAreFixedPointAndTheHeaderIsLaidOut) {
  struct Case {
    float tap;
    Bytes bytes;
  };
  // Taps are scaled by 2^24 and sent as four bytes, high byte first: 0.5 becomes 0x00800000. Half
  // a step, 2^-25, scales to 0.5 and rounds to 1, and its negative rounds to -1, which is FF FF FF
  // FF.
  const float half_step = std::ldexp(1.0f, -25);
  const Case cases[] = {
      {0.5f, {0x00, 0x80, 0x00, 0x00}},  {1.0f, {0x01, 0x00, 0x00, 0x00}},
      {-1.0f, {0xFF, 0x00, 0x00, 0x00}}, {half_step, {0x00, 0x00, 0x00, 0x01}},   // halves away from zero
      {-half_step, {0xFF, 0xFF, 0xFF, 0xFF}}, {0.0f, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const float taps[] = {c.tap};
    EXPECT_EQ(PrepareTapsArray(taps).value_or(Bytes{}), c.bytes) << c.tap;
  }
  // 128 times 2^24 is 2^31, one more than a signed 32-bit value can hold. -128 would just fit but
  // is refused too, so the accepted range is open at both ends. The valid 0.25 in front shows that
  // one bad tap fails the whole array.
  const float out_of_range[] = {128.0f, -128.0f, std::nanf(""), INFINITY};
  for (float tap : out_of_range) {
    const float taps[] = {0.25f, tap};
    EXPECT_FALSE(PrepareTapsArray(taps)) << tap;
  }

  // The name field is always 32 characters: Flat gets 28 dashes, and 40 characters are cut to the
  // first 32.
  EXPECT_EQ(PrepareFirName("Flat"), "Flat" + std::string(28, '-'));
  EXPECT_EQ(PrepareFirName(std::string(40, 'x')), std::string(32, 'x'));
  const Bytes taps = {0xAA, 0xBB};
  // 50 bytes are 4 + 2 + 4 for the leading numbers, 32 for the name, 4 + 2 for the trailing
  // numbers and 2 taps. The numbers before the name go high byte first, those after it low byte
  // first. The taps follow unchanged.
  const Bytes data = PrepareFirArray(0x00000200, 0x0200, 0x01020304, "Flat", 0x0A0B0C0D, 0x0E0F, taps);
  ASSERT_EQ(data.size(), 50u);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 10), (Bytes{0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x02, 0x03, 0x04}));
  EXPECT_EQ(std::string(data.begin() + 10, data.begin() + 42), PrepareFirName("Flat"));
  EXPECT_EQ(Bytes(data.begin() + 42, data.end()), (Bytes{0x0D, 0x0C, 0x0B, 0x0A, 0x0F, 0x0E, 0xAA, 0xBB}));
}

}  // namespace
}  // namespace dsp
