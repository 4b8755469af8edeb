/*
 * Checks the OSC codec against datagrams built byte by byte with the Bytes helper. Decoding is
 * tried with the accepted tags, with a table of malformed datagrams that must fail as a whole, and
 * with nested bundles up to and just past kMaxBundleDepth. Encoding is compared with the expected
 * bytes and then decoded again, so both directions have to agree.
 */
#include "src/codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "tests/osc_bytes.h"

namespace oscbridge {
namespace {

using testing::Bytes;
using testing::BundleHeader;

// The values are chosen to show mix-ups: 4294967297 is 2^32 + 1 and would become 1 if cut to 32
// bits, and the eight bytes of the time tag all differ, so a wrong byte order is seen. T, F and N
// have no data, which is why the time tag's bytes follow the blob's directly.
TEST(Codec, EveryAcceptedTagIsDecoded) {
  const Bytes datagram = Bytes()
                             .Str("/a/b")
                             .Str(",ihfdsbTFNt")
                             .I32(static_cast<std::uint32_t>(-7))
                             .I64(4294967297ULL)
                             .F32(1.5f)
                             .F64(-2.25)
                             .Str("text")
                             .I32(3)
                             .Raw(std::string("\x01\x02\x03\x00", 4))
                             .I64(0x0102030405060708ULL);
  auto messages = DecodePacket(datagram.data());
  ASSERT_TRUE(messages) << messages.error().Text();
  ASSERT_EQ(messages->size(), 1u);
  const Message expected{"/a/b",
                         {std::int32_t{-7}, std::int64_t{4294967297LL}, 1.5f, -2.25, std::string("text"),
                          Blob{std::string("\x01\x02\x03", 3)}, true, false, Nil{}, TimeTag{0x0102030405060708ULL}}};
  EXPECT_EQ(messages->front(), expected);
}

TEST(Codec, AMessageWithoutArgumentsHasNone) {
  auto messages = DecodePacket(Bytes().Str("/player/stop").Str(",").data());
  ASSERT_TRUE(messages);
  EXPECT_EQ(messages->front(), (Message{"/player/stop", {}}));
}

// One row of the table below. The name appears in the failure text and also becomes part of the
// test's name.
struct Malformed {
  const char* name;
  Bytes datagram;
};

class Drops : public ::testing::TestWithParam<Malformed> {};

TEST_P(Drops, TheDatagram) {
  auto messages = DecodePacket(GetParam().datagram.data());
  EXPECT_FALSE(messages) << GetParam().name;
}

// Wraps one message in `depth` bundles. The first is made before the loop, so the loop adds depth
// - 1: Nest(1) is a single bundle and Nest(3) has two more around it.
Bytes Nest(int depth) {
  Bytes inner = BundleHeader().Element(Bytes().Str("/x").Str(","));
  for (int i = 1; i < depth; ++i) inner = BundleHeader().Element(inner);
  return inner;
}

// Some rows are close to valid on purpose. The blob size 0xFFFFFFFC reads as -4, which is a
// multiple of four, so only a check of the sign or the bounds can catch it. The row with bad type
// tag padding ends in a proper blob size of 0, leaving the 0xf4 byte as its only flaw. Raw takes a
// std::string with an explicit length where the bytes hold a NUL, since a plain literal would end
// there.
INSTANTIATE_TEST_SUITE_P(
    Codec, Drops,
    ::testing::Values(
        Malformed{"empty", Bytes()},
        Malformed{"neither message nor bundle", Bytes().Str("xyz").Str(",")},
        Malformed{"no type tags", Bytes().Str("/a")},
        Malformed{"tags without comma", Bytes().Str("/a").Str("i").I32(1)},
        Malformed{"address without end", Bytes().Raw("/abc")},
        Malformed{"size not a multiple of four", Bytes().Str("/a").Str(",").Raw("x")},
        Malformed{"char tag", Bytes().Str("/a").Str(",c").I32('x')},
        Malformed{"symbol tag", Bytes().Str("/a").Str(",S").Str("x")},
        Malformed{"midi tag", Bytes().Str("/a").Str(",m").I32(1)},
        Malformed{"infinitum tag", Bytes().Str("/a").Str(",I")},
        Malformed{"colour tag", Bytes().Str("/a").Str(",r").I32(1)},
        Malformed{"array", Bytes().Str("/a").Str(",[i]").I32(1)},
        Malformed{"int32 cut short", Bytes().Str("/a").Str(",i")},
        Malformed{"double cut short", Bytes().Str("/a").Str(",d").I32(1)},
        Malformed{"string runs out", Bytes().Str("/a").Str(",s").Raw("abcd")},
        Malformed{"type tag padding not NUL", Bytes().Raw(std::string("/a\0\0,b\0\xf4\0\0\0\0", 12))},
        Malformed{"address padding not NUL", Bytes().Raw(std::string("/a\0x", 4)).Str(",")},
        Malformed{"string padding not NUL", Bytes().Str("/a").Str(",s").Raw(std::string("x\0y\0", 4))},
        Malformed{"string missing", Bytes().Str("/a").Str(",s")},
        Malformed{"blob longer than the datagram", Bytes().Str("/a").Str(",b").I32(100).I32(0)},
        Malformed{"blob of negative size", Bytes().Str("/a").Str(",b").I32(0xFFFFFFFC).I32(0)},
        Malformed{"bundle header wrong", Bytes().Str("#bundlx").I64(1)},
        Malformed{"bundle without time tag", Bytes().Str("#bundle")},
        Malformed{"bundle element size past the end", BundleHeader().I32(64).Str("/a").Str(",")},
        Malformed{"bundle element of size zero", BundleHeader().I32(0)},
        Malformed{"bundle element size not a multiple of four", BundleHeader().I32(3).Raw("/a\0\0")},
        Malformed{"bundle element size cut", BundleHeader().Raw(std::string("\0\0", 2))},
        Malformed{"bundle element neither", BundleHeader().Element(Bytes().Str("xy").Str(","))},
        Malformed{"bundle holding a broken message", BundleHeader().Element(Bytes().Str("/a").Str(",i"))},
        Malformed{"bundles nested too deep", Nest(kMaxBundleDepth + 1)}),
    [](const auto& info) {
      std::string name = info.param.name;
      // GoogleTest allows only letters, digits and underscores in these names: "int32 cut short"
      // becomes int32_cut_short. Two rows must not become equal through this, as test names have
      // to be unique.
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// The inner bundle lies between the two messages in the datagram, yet its message comes out last:
// a bundle's own messages are taken before those of the bundles inside it.
TEST(Codec, BundlesAreTakenDepthFirstOuterBeforeInner) {
  const Bytes inner = BundleHeader().Element(Bytes().Str("/inner").Str(",i").I32(3));
  const Bytes datagram = BundleHeader()
                             .Element(Bytes().Str("/first").Str(",i").I32(1))
                             .Element(inner)
                             .Element(Bytes().Str("/second").Str(",i").I32(2));
  auto messages = DecodePacket(datagram.data());
  ASSERT_TRUE(messages) << messages.error().Text();
  ASSERT_EQ(messages->size(), 3u);
  EXPECT_EQ((*messages)[0].address, "/first");
  EXPECT_EQ((*messages)[1].address, "/second");
  EXPECT_EQ((*messages)[2].address, "/inner");
}

// Together with the malformed row of kMaxBundleDepth + 1 this pins the limit from both sides.
TEST(Codec, NestingUpToTheBoundIsServed) {
  auto messages = DecodePacket(Nest(kMaxBundleDepth).data());
  ASSERT_TRUE(messages) << messages.error().Text();
  EXPECT_EQ(messages->size(), 1u);
  // A bundle with a header and no elements is valid and gives an empty list, which is different
  // from an error.
  auto empty = DecodePacket(BundleHeader().data());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(Codec, RepliesEncodeTheirFourKindsAndBooleansCarryNoData) {
  auto encoded = EncodeMessage({"/r", {std::string("ab"), std::int32_t{5}, 0.5f, true, false}});
  ASSERT_TRUE(encoded) << encoded.error().Text();
  // By OSC padding this is 24 bytes: 4 for the address, 8 for the tags and 4 each for "ab", 5 and
  // 0.5. The two booleans show up in the tags alone.
  const Bytes expected = Bytes().Str("/r").Str(",sifTF").Str("ab").I32(5).F32(0.5f);
  EXPECT_EQ(std::vector<std::uint8_t>(encoded->begin(), encoded->end()), expected.data());
  auto decoded = DecodePacket(std::span(reinterpret_cast<const std::uint8_t*>(encoded->data()), encoded->size()));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->front(), (Message{"/r", {std::string("ab"), std::int32_t{5}, 0.5f, true, false}}));
  // 2.0 is a double, which the decoder accepts but a reply cannot carry.
  EXPECT_FALSE(EncodeMessage({"/r", {2.0}}));
}

}  // namespace
}  // namespace oscbridge
