// basekit's formatter with any format text over values of every kind it renders. It never throws
// and never reads past its values; a format without '%' comes back unchanged. Quoting gives one
// quoted text, in printable ASCII when asked.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/error.h"
#include "basekit/format.h"
#include "check.h"

namespace {

struct Point {
  int X = 0;
  std::string Name;
};
basekit::Fields FormatFields(const Point& p) { return {{"X", p.X}, {"Name", p.Name}}; }

}  // namespace

// Input: a byte that chooses how many of the values follow the format, then the format.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view format(reinterpret_cast<const char*>(data) + 1, size - 1);

  static const int number = -42;
  static const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  static const std::uint64_t highest = std::numeric_limits<std::uint64_t>::max();
  static const double fraction = -1.5e-7;
  static const double not_a_number = std::numeric_limits<double>::quiet_NaN();
  static const float single = 3.25f;
  static const bool yes = true;
  static const char letter = 'x';
  static const std::string text = "a\tb \"c\" \xff\xfe é";
  static const char* nothing = nullptr;
  static const std::vector<std::string> list = {"a", "b c"};
  static const std::vector<unsigned char> bytes = {0, 1, 0xfe};
  static const std::map<std::string, int> map = {{"k", 1}, {"j", 2}};
  static const Point point{7, "seven"};
  static const basekit::Error error("open /x: no such file or directory");
  const basekit::FormatArg args[] = {
      basekit::FormatArg(number),   basekit::FormatArg(lowest), basekit::FormatArg(highest),
      basekit::FormatArg(fraction), basekit::FormatArg(not_a_number), basekit::FormatArg(single),
      basekit::FormatArg(yes),      basekit::FormatArg(letter), basekit::FormatArg(text),
      basekit::FormatArg(nothing),  basekit::FormatArg(list),   basekit::FormatArg(bytes),
      basekit::FormatArg(map),      basekit::FormatArg(point),  basekit::FormatArg(error),
  };
  const std::size_t count = data[0] % (std::size(args) + 1);
  const std::size_t first = count == 0 ? 0 : data[0] / (std::size(args) + 1) % (std::size(args) - count + 1);
  const std::string out = basekit::FormatArgs(format, std::span<const basekit::FormatArg>(args + first, count));
  if (format.find('%') == std::string_view::npos && count == 0) FUZZ_CHECK(out == format);

  const std::string quoted = basekit::Quote(format);
  FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
  for (const unsigned char c : basekit::Quote(format, true)) FUZZ_CHECK(c >= 0x20 && c < 0x7f);
  return 0;
}
