// The streaming multipart reader: a table of bodies, each read whole and again in pieces of a few
// sizes from the source and into the caller, with the parts and contents it gives or its error.

#include "frame/multipart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace serpiogate {
namespace {

constexpr std::string_view kType = "multipart/form-data; boundary=XyZ";

// A source that gives `body` in reads of at most `step` bytes.
BodySource Source(const std::string& body, std::size_t step, std::size_t* given = nullptr) {
  // The position sits behind a shared pointer, so a copy of the source goes on where the other
  // stopped, and the lambda can advance it without being mutable. The body is held by reference
  // and must outlive the source.
  auto at = std::make_shared<std::size_t>(0);
  return [&body, step, at, given](std::span<char> into) -> basekit::Result<std::size_t> {
    // The smallest of the three wins: with a body of 100 bytes, a step of 64 and enough room, the
    // reads give 64, 36 and then 0, the end of the stream.
    const std::size_t n = std::min({step, into.size(), body.size() - *at});
    std::memcpy(into.data(), body.data() + *at, n);
    *at += n;
    if (given != nullptr) *given = *at;
    return n;
  };
}

// "name=content" per part, or "error: ..." where reading stopped.
std::vector<std::string> ReadAll(std::string_view type, const std::string& body, std::size_t step,
                                 std::size_t chunk) {
  auto reader = MultipartReader::Open(type, Source(body, step));
  if (!reader) return {"error: " + reader.error().Text()};
  std::vector<std::string> parts;
  std::vector<char> into(chunk);
  for (;;) {
    auto part = reader->NextPart();
    // The comma expression adds the error as the last entry and returns the list, so parts read
    // before it stay visible.
    if (!part) return parts.push_back("error: " + part.error().Text()), parts;
    if (!*part) return parts;
    std::string content;
    // A zero from Read ends this part, not the body; the outer loop then asks for the next one.
    // Since the entry is added after the drain, a part cut off midway shows up as the error alone.
    for (;;) {
      auto got = reader->Read(into);
      if (!got) return parts.push_back("error: " + got.error().Text()), parts;
      if (*got == 0) break;
      content.append(into.data(), *got);
    }
    parts.push_back((*part)->form_name + "=" + content);
  }
}

struct Case {
  std::string name;
  std::string body;
  std::vector<std::string> parts;
};

// Builds one part without a closing boundary, so several can be joined and ended with --XyZ--. The
// last line break belongs to the delimiter that follows, which is why content abc is read back as
// abc.
std::string Part(std::string_view disposition, std::string_view content) {
  return "--XyZ\r\nContent-Disposition: " + std::string(disposition) + "\r\nContent-Type: application/octet-stream\r\n\r\n" +
         std::string(content) + "\r\n";
}

TEST(MultipartReaderTest, BodiesInAnySplit) {
  // The explicit length keeps the leading NUL, where a plain C string would end; 19 also takes in
  // the literal's terminator. The bytes hold a shortened delimiter, --XY, and a full one followed
  // by x, each at the start of a line, and both must come back as content.
  const std::string binary("\0\r\n\r\n--XY\r\n--XyZx\xff", 19);
  const Case cases[] = {
      {"one file", Part(R"(form-data; name="file"; filename="image.mender")", "abc") + "--XyZ--\r\n", {"file=abc"}},
      {"preamble, epilogue, padding and bare line ends",
       "ignored preamble\r\n--XyZ \t\nContent-Disposition: form-data; name=file\n\nA\r\n--XyZ--epilogue --XyZ",
       {"file=A"}},
      {"content that looks like a boundary", Part(R"(form-data; name="file")", binary) + "--XyZ--", {"file=" + binary}},
      {"two parts and an empty one",
       Part(R"(form-data; name="a")", "1") + Part(R"(form-data; name="file")", "") +
           Part(R"(form-data; name="file")", "22") + "--XyZ--",
       {"a=1", "file=", "file=22"}},
      {"names quoted, escaped, in any case; other dispositions have none",
       Part(R"(FORM-DATA; NAME="fi\"le"; filename="../../etc/passwd")", "x") + Part(R"(attachment; name="file")", "y") +
           Part(R"(form-data; name="file"; name="other")", "z") + "--XyZ--",
       {"fi\"le=x", "=y", "=z"}},
      {"a folded disposition line", "--XyZ\r\nContent-Disposition: form-data;\r\n name=\"file\"\r\n\r\nq\r\n--XyZ--",
       {"file=q"}},
      {"no parts", "--XyZ--\r\n", {}},
      {"cut off inside a part", Part(R"(form-data; name="file")", "abc").substr(0, 60),
       {"error: multipart: the body ended before its closing boundary"}},
      {"cut off after a part", Part(R"(form-data; name="a")", "1") + "--XyZ\r\nContent-Dis",
       {"a=1", "error: multipart: the body ended before its closing boundary"}},
      {"cut off before the closing boundary", Part(R"(form-data; name="file")", "abc"),
       {"error: multipart: the body ended before its closing boundary"}},
      {"cut off in the headers", "--XyZ\r\nContent-Disposition: form-da",
       {"error: multipart: the body ended before its closing boundary"}},
      {"empty body", "", {"error: multipart: the body ended before its closing boundary"}},
      {"no boundary at all", "just text", {"error: multipart: the body ended before its closing boundary"}},
      {"header line without a colon", "--XyZ\r\nnot a header\r\n\r\nx\r\n--XyZ--",
       {"error: multipart: malformed part header line"}},
      {"text after the boundary", "--XyZ x\r\n\r\n--XyZ--", {"error: multipart: malformed boundary line"}},
      {"headers without end", "--XyZ\r\nX-Long: " + std::string(20000, 'h') + "\r\n\r\n--XyZ--",
       {"error: multipart: part headers over 16384 bytes"}},
  };
  for (const auto& c : cases) {
    // Nine runs a case. Single-byte reads put a split at each position of a delimiter, while the
    // largest step exceeds the longest body here, so the reader gets as much as it has room for.
    for (const std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
      for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 16}) {
        SCOPED_TRACE(c.name + ", reads of " + std::to_string(step) + " into " + std::to_string(chunk));
        EXPECT_EQ(ReadAll(kType, c.body, step, chunk), c.parts);
      }
    }
  }
}

TEST(MultipartReaderTest, ContentTypes) {
  // One valid body serves each row, so a difference in the result comes from the Content-Type
  // alone.
  const std::string body = Part(R"(form-data; name="file")", "v") + "--XyZ--";
  const struct {
    std::string type;
    std::vector<std::string> parts;
  } cases[] = {
      {"multipart/form-data; boundary=XyZ", {"file=v"}},
      {"Multipart/Mixed;boundary=\"XyZ\"; charset=utf-8", {"file=v"}},
      {"application/json", {R"(error: not a multipart body: the Content-Type is "application/json")"}},
      {"", {"error: not a multipart body: no Content-Type"}},
      {"multipart/related; boundary=XyZ", {R"(error: not a multipart body: the Content-Type is "multipart/related; boundary=XyZ")"}},
      {"multipart/form-data", {"error: no boundary in the multipart Content-Type"}},
      {"multipart/form-data; boundary=\"\"", {"error: no boundary in the multipart Content-Type"}},
      {"multipart/form-data; boundary=" + std::string(71, 'b'), {"error: the multipart boundary is over 70 bytes"}},
      {"multipart/form-data; boundary=\"XyZ", {R"(error: malformed Content-Type: "multipart/form-data; boundary=\"XyZ")"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(ReadAll(c.type, body, 1 << 20, 1 << 16), c.parts);
  }
}

// A part far larger than the buffer goes through whole; the reader never asks for more than its
// buffer holds, and a failing source's error comes out as it is.
TEST(MultipartReaderTest, LargePartsAndSourceErrors) {
  std::string content(3 * MultipartReader::kBufferSize + 17, '\0');
  // The bytes begin 0, 131, 11 and repeat after 251 positions, so a lost or doubled stretch shows
  // up unless its length is a multiple of 251. A carriage return is followed by 144, never by a
  // line feed, so the content holds no delimiter.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 % 251);
  const std::string body = Part(R"(form-data; name="file")", content) + "--XyZ--";
  EXPECT_EQ(ReadAll(kType, body, 1 << 20, 1 << 16), std::vector<std::string>{"file=" + content});

  std::size_t given = 0;
  auto source = Source(body, 64, &given);
  auto reader = MultipartReader::Open(kType, [&](std::span<char> into) -> basekit::Result<std::size_t> {
    EXPECT_LE(into.size(), MultipartReader::kBufferSize);
    // The headers that Part writes take 94 bytes, so failing only once more than 100 have been
    // given lets NextPart succeed and puts the error into the content. With full reads of 64 the
    // count goes 64, 128, and the third call fails.
    if (given > 100) return basekit::Fail("read: connection reset by peer");
    return source(into);
  });
  ASSERT_TRUE(reader);
  auto part = reader->NextPart();
  ASSERT_TRUE(part && *part);
  char chunk[4096];
  basekit::Result<std::size_t> got = 0;
  // Drains until an error or a zero. A zero would fail the assertion below, since it would pass
  // the broken source off as a finished part.
  while ((got = reader->Read(chunk)) && *got > 0) {
  }
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "read: connection reset by peer");
}

}  // namespace
}  // namespace serpiogate
