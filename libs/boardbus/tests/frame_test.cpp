// Composing requests, checksums, bit lists and the readers of each reply shape.

#include "boardbus/frame.h"

#include <gtest/gtest.h>

namespace wirebus {
namespace {

// A reply frame from the given sender with a correct checksum.
Bytes ReplyFrame(std::uint8_t sender, std::uint8_t command, Bytes payload) {
  Bytes frame = composeMessageToSend(command, sender, payload);
  return frame;
}

TEST(Compose, AnEmptyRequestIsEightBytes) {
  EXPECT_EQ(composeMessageToSend(0x80, kMicroAddress, {}), (Bytes{0x02, 0x00, 0x80, 0x00, 0x01, 0x80, 0x01, 0x04}));
  EXPECT_EQ(composeMessageToSend(0x94, kDspAddress, {}),
            (Bytes{0x02, 0x00, 0x88, 0x00, 0x01, 0x94, 0x88 ^ 0x01 ^ 0x94, 0x04}));
  const Bytes payload = {0x02, 0x7F};
  EXPECT_EQ(composeMessageToSend(0x81, kMicroAddress, payload),
            (Bytes{0x02, 0x00, 0x80, 0x00, 0x03, 0x81, 0x02, 0x7F, 0x80 ^ 0x03 ^ 0x81 ^ 0x02 ^ 0x7F, 0x04}));
  // The length is two bytes, high byte first.
  const Bytes block(300, 0xAA);
  const Bytes long_frame = composeMessageToSend(0x92, kDspAddress, block);
  ASSERT_EQ(long_frame.size(), 308u);
  EXPECT_EQ(long_frame[3], 0x01);
  EXPECT_EQ(long_frame[4], 0x2D);
  EXPECT_TRUE(ChecksumMatches(long_frame));
}

TEST(Checksum, IsTheXorOfEveryByteButTheFirst) {
  struct Case {
    Bytes bytes;
    std::uint8_t sum;
  };
  const Case cases[] = {{{}, 0}, {{0xFF}, 0}, {{0x02, 0x11}, 0x11}, {{0x02, 0x00, 0xC0, 0x00, 0x02, 0x80, 0x05}, 0x47}};
  for (const Case& c : cases) EXPECT_EQ(calcChksum(c.bytes), c.sum);
}

TEST(Bits, EachByteGivesEightInEitherOrder) {
  const Bytes bytes = {0x81, 0x06};
  EXPECT_EQ(GetBits(bytes, false), (Bytes{1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0}));
  EXPECT_EQ(GetBits(bytes, true), (Bytes{1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(GetBits({}, true).empty());
}

TEST(Parsers, EachShapeOnGoodErrorCodedAndShortFrames) {
  struct Case {
    std::string_view name;
    Parser parser;
    Bytes frame;
    Bytes data;
    std::string_view error;  // empty: success
  };
  const Bytes short_frame = {0x02, 0x00, 0xC0, 0x00, 0x01, 0x80, 0x41, 0x04};  // no payload
  const Case cases[] = {
      {"result ok", parseOperationResult, ReplyFrame(0xC0, 0x81, {0x00}), {0x00}, ""},
      {"result error", parseOperationResult, ReplyFrame(0xC0, 0x81, {0x04, 0x09}), {0x04}, "MAIN_WRONG_STATUS"},
      {"result short", parseOperationResult, short_frame, {0x4F}, "error : response too short ( 8 bytes )"},
      {"data ok", parseGetDatas, ReplyFrame(0xC0, 0x80, {1, 4, 10, 0}), {1, 4, 10}, ""},
      {"data status only", parseGetDatas, ReplyFrame(0xC0, 0x80, {0}), {}, ""},
      {"data error", parseGetDatas, ReplyFrame(0xC0, 0x80, {1, 2, 0x30}), {0x30}, "AUTOSEND_ITEM_NOT_PRESENT"},
      {"data unknown code", parseGetDatas, ReplyFrame(0xC0, 0x80, {0x44}), {0x44}, "error number '0X44' "},
      {"data empty", parseGetDatas, {}, {0x4F}, "error : received empty response from micro"},
      {"data short", parseGetDatas, {0x02, 0x00, 0xC0}, {0x4F}, "error : response too short ( 3 bytes )"},
      {"autoread ok", parseAddAutosendEntry, ReplyFrame(0xC8, 0x9C, {0x2F, 0x00}), {0x00}, ""},
      {"autoread error", parseAddAutosendEntry, ReplyFrame(0xC8, 0x9C, {0x2F, 0x01}), {0x2F}, "AUTOSEND_FULL_TABLE"},
      {"autoread short", parseAddAutosendEntry, short_frame, {0x4F}, "error : response too short ( 8 bytes )"},
      {"empty", emptyParser, {}, {0x00}, ""},
      {"dummy empty", dummyParser, {}, {0x4F}, "yeah, this is a dummy response parser and ... data are not vaild "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = c.parser(c.frame);
    EXPECT_EQ(reply.data, c.data);
    EXPECT_EQ(reply.error ? reply.error->Text() : "", c.error);
  }
}

TEST(Parsers, TheDummyParserGivesTheFrameAndNamesIt) {
  const Bytes frame = ReplyFrame(0xC0, 0xA7, {0x00});
  const Reply reply = dummyParser(frame);
  EXPECT_EQ(reply.data, frame);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error->Text(),
            "this is a dummy response parser : parsing for that command wasn't implemented yet [2 0 192 0 2 167 0 101 4]");
}

TEST(Parsers, TheReplyReaderIsChosenBySenderAndCommand) {
  EXPECT_EQ(parseResponse(ReplyFrame(0xC0, 0x80, {1, 2, 3, 0})).data, (Bytes{1, 2, 3}));  // micro version: data
  EXPECT_EQ(parseResponse(ReplyFrame(0xC8, 0x80, {9, 0})).data, (Bytes{9}));              // DSP header: data
  EXPECT_EQ(parseResponse(ReplyFrame(0xC0, 0x9D, {0})).data, (Bytes{0}));                 // reset: result
  EXPECT_EQ(parseResponse(ReplyFrame(0xC0, 0x7F, {0x55})).data, (Bytes{0}));              // loader launch: empty
  EXPECT_EQ(parseResponse(ReplyFrame(0xC8, 0x9C, {0x2F, 0})).data, (Bytes{0}));           // autoread add
  EXPECT_TRUE(parseResponse(ReplyFrame(0xC0, 0xA7, {0})).ok());                           // set status: result
  EXPECT_FALSE(parseResponse(ReplyFrame(0xC0, 0xAC, {0})).ok());                          // machine ready: dummy
  const Reply stranger = parseResponse(ReplyFrame(0xC4, 0x80, {0}));
  EXPECT_EQ(stranger.data, (Bytes{0x4F}));
  EXPECT_EQ(stranger.error->Text(), "wrong sender in response : not micro(C0),not DSP(C8)");
  EXPECT_EQ(parseResponse(Bytes{0x02, 0x00}).data, (Bytes{0x4F}));
}

}  // namespace
}  // namespace wirebus
