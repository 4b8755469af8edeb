// The gateway's streaming multipart reader, over bodies split into reads of any sizes and read into
// chunks of any sizes. The first byte picks the mode:
//   even: the rest is a boundary and a body as they come; whatever the splits, the reader gives the
//         same parts, contents and error;
//   odd:  the rest describes parts (names and contents), which are encoded with a boundary; the
//         reader gives them back exactly, unless a content holds the delimiter itself.
// In both, the reader never asks its source for more than its buffer and never returns more than
// it was asked for.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "frame/multipart.h"

namespace {

using serpiogate::MultipartReader;

// Sizes drawn in turn from `seeds` (1 to 97 bytes, or everything when a seed is 0).
class Sizes {
 public:
  explicit Sizes(std::string_view seeds) : seeds_(seeds) {}
  std::size_t Next(std::size_t most) {
    if (seeds_.empty()) return most;
    const auto seed = static_cast<unsigned char>(seeds_[at_++ % seeds_.size()]);
    return seed == 0 ? most : std::min<std::size_t>(most, 1 + seed % 97);
  }

 private:
  std::string_view seeds_;
  std::size_t at_ = 0;
};

// Every part as "name\0content", then "error: ..." if reading failed.
std::vector<std::string> ReadAll(std::string_view boundary, std::string_view body, std::string_view source_seeds,
                                 std::string_view read_seeds) {
  Sizes source_sizes(source_seeds);
  Sizes read_sizes(read_seeds);
  std::size_t at = 0;
  auto reader = MultipartReader::Open("multipart/form-data; boundary=\"" + std::string(boundary) + "\"",
                                      [&](std::span<char> into) -> basekit::Result<std::size_t> {
                                        FUZZ_CHECK(!into.empty() && into.size() <= MultipartReader::kBufferSize);
                                        const std::size_t n = source_sizes.Next(std::min(into.size(), body.size() - at));
                                        std::memcpy(into.data(), body.data() + at, n);
                                        at += n;
                                        return n;
                                      });
  if (!reader) return {"error: " + reader.error().Text()};
  std::vector<std::string> parts;
  std::vector<char> chunk(200);
  std::size_t content_bytes = 0;
  for (;;) {
    auto part = reader->NextPart();
    if (!part) return parts.push_back("error: " + part.error().Text()), parts;
    if (!*part) return parts;
    std::string text = (*part)->form_name + std::string(1, '\0');
    for (;;) {
      const std::size_t want = read_sizes.Next(chunk.size());
      auto got = reader->Read(std::span<char>(chunk.data(), want));
      if (!got) return parts.push_back("error: " + got.error().Text()), parts;
      FUZZ_CHECK(*got <= want);
      if (*got == 0) break;
      text.append(chunk.data(), *got);
      content_bytes += *got;
    }
    FUZZ_CHECK(content_bytes <= body.size());
    parts.push_back(std::move(text));
  }
}

// Takes a length-prefixed piece (one byte of length) off the front of `input`.
std::string_view Take(std::string_view& input, std::size_t most = 255) {
  if (input.empty()) return {};
  const std::size_t n = std::min<std::size_t>({static_cast<unsigned char>(input[0]) % (most + 1), input.size() - 1});
  const std::string_view piece = input.substr(1, n);
  input.remove_prefix(1 + n);
  return piece;
}

std::string Boundary(std::string_view text) {
  // Characters a boundary may hold, the others mapped onto them; never empty.
  static constexpr std::string_view kChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'()+_,-./:=?";
  std::string boundary;
  for (const unsigned char c : text) {
    boundary += kChars.find(static_cast<char>(c)) != std::string_view::npos ? static_cast<char>(c) : kChars[c % kChars.size()];
  }
  return boundary.empty() ? "b" : boundary;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool round_trip = (data[0] & 1) != 0;
  const std::string boundary = Boundary(Take(input, MultipartReader::kBoundaryLimit));
  const std::string_view source_seeds = Take(input, 16);
  const std::string_view read_seeds = Take(input, 16);

  if (!round_trip) {
    const auto whole = ReadAll(boundary, input, {}, {});
    FUZZ_CHECK(ReadAll(boundary, input, source_seeds, read_seeds) == whole);
    FUZZ_CHECK(ReadAll(boundary, input, "\x01", "\x01") == whole);
    return 0;
  }

  const std::string delimiter = "\r\n--" + boundary;
  std::vector<std::string> expected;
  std::string body = std::string(Take(input)) + "\r\n";  // a preamble
  bool ambiguous = body.find("--" + boundary) != std::string::npos;
  while (!input.empty()) {
    const std::string_view name = Take(input, 16);
    const std::string_view content = Take(input);
    std::string quoted;
    for (const char c : name) {
      if (c == '"' || c == '\\') quoted += '\\';
      if (c == '\r' || c == '\n') continue;
      quoted += c;
    }
    std::string unquoted;
    for (const char c : name) {
      if (c != '\r' && c != '\n') unquoted += c;
    }
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + quoted + "\"\r\n\r\n" +
            std::string(content) + "\r\n";
    ambiguous = ambiguous || content.find(delimiter) != std::string_view::npos ||
                ("\r\n" + std::string(content)).find(delimiter) != std::string::npos;
    expected.push_back(unquoted + std::string(1, '\0') + std::string(content));
  }
  body += "--" + boundary + "--\r\n";
  const auto got = ReadAll(boundary, body, source_seeds, read_seeds);
  if (!ambiguous) FUZZ_CHECK(got == expected);
  FUZZ_CHECK(ReadAll(boundary, body, {}, {}) == got);
  return 0;
}
