// The gateway's decoding of request targets: the path and the query split apart, %XX escapes and
// the query's name=value pairs. Whatever decodes must encode back to the same text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "frame/web.h"
#include "webserve/url.h"

namespace {

std::string EscapeEveryByte(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const auto [path, query] = webserve::SplitTarget(input);
  FUZZ_CHECK(path.find('?') == std::string::npos);
  FUZZ_CHECK(query.find('#') == std::string::npos);

  if (const auto decoded = webserve::PathUnescape(input)) {
    FUZZ_CHECK(decoded->size() <= input.size());
    FUZZ_CHECK(webserve::PathUnescape(EscapeEveryByte(*decoded)) == decoded);
    if (input.find('+') == std::string_view::npos) FUZZ_CHECK(webserve::QueryUnescape(input) == decoded);
  }

  // The pairs of a query, written back with every byte escaped, parse to the same pairs.
  const auto pairs = webserve::ParseQuery(query);
  std::string again;
  for (const auto& [name, value] : pairs) {
    if (!again.empty()) again += '&';
    again += EscapeEveryByte(name) + "=" + EscapeEveryByte(value);
  }
  FUZZ_CHECK(webserve::ParseQuery(again) == pairs);
  return 0;
}
