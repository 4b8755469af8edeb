/*
 * Pins down the exact text Format returns for numbers, strings, errors, records, lists and
 * mismatched arguments. The small types at the top plug into it through FormatFields and
 * FormatText, free functions beside each type where argument-dependent lookup can find them. The
 * tests build tables of finished strings and pass them to Check, which compares them one by one.
 * All formatting in a table is therefore done before its first comparison.
 */
#include "basekit/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <unordered_map>
#include <vector>

namespace {

using basekit::Format;

struct Inner {
  bool A = true;
};
basekit::Fields FormatFields(const Inner& v) { return {{"A", v.A}}; }

struct Outer {
  int Id = 1;
  std::string Name = "x";
  Inner In;
  std::vector<int> List{4, 5};
};
// The order of the list is the order of the output, and the names show only under %+v. In and List
// go through the formatter again, which gives nested text such as {true} and [4 5].
basekit::Fields FormatFields(const Outer& v) {
  return {{"Id", v.Id}, {"Name", v.Name}, {"In", v.In}, {"List", v.List}};
}

// Members computed on the fly must stay alive while the record is rendered.
struct Computed {
  std::vector<std::string> items{"a", "b", "c"};
};
// The second value is a temporary string that dies when this function returns, so the returned
// record has to hold its own copy for "a!" to be printed later.
basekit::Fields FormatFields(const Computed& v) {
  return {{"Count", v.items.size()}, {"First", std::string(v.items.front()) + "!"}};
}

// Has no FormatText, so %v falls back to the underlying number: kHigh prints as 2.
enum class Priority { kLow = 0, kHigh = 2 };
enum class Named { kOn };
// An overload for the enum takes precedence over its number, so kOn prints as ON and not as 0.
std::string FormatText(Named) { return "ON"; }

struct Case {
  std::string got;
  std::string_view want;
};

// EXPECT_EQ does not stop the loop, so one run reports every wrong row. The printed index counts
// from 0 within the table.
void Check(const std::vector<Case>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  }
}

TEST(BasekitFormat, Numbers) {
  const double inf = std::numeric_limits<double>::infinity();
  // A zero-filled width counts the sign (%03d of -7 is -07) but not the 0x prefix (%#04x of 1 is
  // 0x0001). Precision zero prints nothing for the value 0. Floats under %v use the fewest digits
  // that read back as the same value, and take an exponent from 1e6 upwards and below 0.0001:
  // 123456.0 stays plain while 1234567.0 becomes 1.234567e+06. A float keeps its own precision, so
  // 0.1f is 0.1.
  Check({
      {Format("%d", 42), "42"},
      {Format("%v", -7), "-7"},
      {Format("%03d", 7), "007"},
      {Format("%03d", -7), "-07"},
      {Format("%2d|", 5), " 5|"},
      {Format("%-3d|", 5), "5  |"},
      {Format("%+d %+v", 5, 5), "+5 5"},
      {Format("%.3d", 7), "007"},
      {Format("%.0d|", 0), "|"},
      {Format("%x %X %#x %#X", 255, 255, 255, 79), "ff FF 0xff 0X4F"},
      {Format("%02X %02X", 5, 0xAB), "05 AB"},
      {Format("%#04x", 1), "0x0001"},
      {Format("%x", -255), "-ff"},
      {Format("%o %#o %b", 8, 8, 5), "10 010 101"},
      {Format("%c%c", 65, 0x263A), "A\u263A"},
      {Format("%q", 'x'), "'x'"},
      {Format("%v", std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Format("%v", std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Format("%v %d", std::uint8_t{200}, std::int8_t{-3}), "200 -3"},
      {Format("%v %d %c", 'a', 'a', 'a'), "a 97 a"},
      {Format("%v", Priority::kHigh), "2"},
      {Format("%v", 1.5), "1.5"},
      {Format("%v %v %v", 100.0, 123456.0, 1e6), "100 123456 1e+06"},
      {Format("%v %v", 0.0001, 0.00001), "0.0001 1e-05"},
      {Format("%v", 1234567.0), "1.234567e+06"},
      {Format("%v %v", 0.1f, 16777216.0f), "0.1 1.6777216e+07"},
      {Format("%v", 0.1 + 0.2), "0.30000000000000004"},
      {Format("%v %v", -0.5, 1e21), "-0.5 1e+21"},
      {Format("%v %v %v", inf, -inf, std::nan("")), "+Inf -Inf NaN"},
      {Format("%f", 3.14159), "3.141590"},
      {Format("%.2f %6.2f|%-6.1f|", 3.14159, 3.14159, 2.0), "3.14   3.14|2.0   |"},
      {Format("%08.3f", -3.14159), "-003.142"},
      {Format("%e %E", 1234.5678, 1234.5678), "1.234568e+03 1.234568E+03"},
      {Format("%g %.3g", 1234.5678, 1234.5678), "1234.5678 1.23e+03"},
      {Format("%f %.2f", 3, 3), "3.000000 3.00"},
  });
}

TEST(BasekitFormat, TextsAndBools) {
  // Width and precision count characters, not bytes: %.2s keeps both bytes of the accented letter,
  // and %3s puts two spaces before it. Under %q a printable character stays as it is unless + asks
  // for ASCII, while a line separator or an invalid byte is escaped. A null C string prints as
  // <nil>.
  Check({
      {Format("%s|%5s|%-5s|", "abc", "ab", "ab"), "abc|   ab|ab   |"},
      {Format("%.2s", "h\u00e9llo"), "h\u00e9"},
      {Format("%3s|", "\u00e9"), "  \u00e9|"},
      {Format("%s %v", std::string("a"), std::string_view("b")), "a b"},
      {Format("%s", static_cast<const char*>(nullptr)), "<nil>"},
      {Format("%s", std::filesystem::path("/etc/x.json")), "/etc/x.json"},
      {Format("%v %t %s", true, false, true), "true false true"},
      {Format("%q", "a\"b\\c\n\t"), R"("a\"b\\c\n\t")"},
      {Format("%q", std::string("\x00\x7f", 2)), R"("\x00\x7f")"},
      {Format("%q %+q", "\u00e9", "\u00e9"), "\"\u00e9\" \"\\u00e9\""},
      {Format("%q", "\xff"), R"("\xff")"},
      {Format("%q", "a\u2028b"), R"("a\u2028b")"},
      {Format("%q", "\U0001F600"), "\"\U0001F600\""},
      {Format("%x % x %#x %# X", "hi", "hi", "hi", "\xab\xcd"), "6869 68 69 0x6869 0XAB 0XCD"},
      {Format("%v", Named::kOn), "ON"},
      {Format("100%%"), "100%"},
      {Format("%5%"), "%"},
  });
}

TEST(BasekitFormat, ErrorsRecordsAndLists) {
  const basekit::Error error("open /x: no such file or directory");
  const std::vector<std::uint8_t> bytes{1, 2, 0xAB};
  const std::map<std::string, int> sorted{{"b", 2}, {"a", 1}};
  // Hash order is unspecified, so the expected text holds only because the formatter sorts the
  // keys itself.
  const std::unordered_map<int, bool> hashed{{3, true}, {1, false}, {2, true}};
  // A verb with its flags applies to each element of a list, so %03d gives [001 002]. Byte vectors
  // differ: %x joins them into one run of digits, %s reads them as text, and %v still lists
  // numbers.
  Check({
      {Format("%v|%+v|%s", error, error, error), "open /x: no such file or directory|open /x: no such file or "
                                                 "directory|open /x: no such file or directory"},
      {Format("%q", basekit::Error("e")), R"("e")"},
      {Format("%v", Outer{}), "{1 x {true} [4 5]}"},
      {Format("%+v", Outer{}), "{Id:1 Name:x In:{A:true} List:[4 5]}"},
      {Format("%+v", Computed{}), "{Count:3 First:a!}"},
      {Format("%v", std::vector<int>{1, 2, 3}), "[1 2 3]"},
      {Format("%03d", std::vector<int>{1, 2}), "[001 002]"},
      {Format("%q", std::vector<std::string>{"a", "b"}), R"(["a" "b"])"},
      {Format("%v", std::vector<std::string>{}), "[]"},
      {Format("%v|%+v", bytes, bytes), "[1 2 171]|[1 2 171]"},
      {Format("%x %X", bytes, bytes), "0102ab 0102AB"},
      {Format("%#v", bytes), "[]byte{0x1, 0x2, 0xab}"},
      {Format("%s", std::vector<std::uint8_t>{'h', 'i'}), "hi"},
      {Format("%v", sorted), "map[a:1 b:2]"},
      {Format("%v", hashed), "map[1:false 2:true 3:true]"},
  });
}

TEST(BasekitFormat, MismatchesNeverThrow) {
  // Errors are written into the text where they occur. A record is walked field by field, so %d on
  // Outer still prints 1 and [4 5] and marks just the string and the bool. A width that is too
  // large ends the verb before it takes its argument, which is why the 1 is then reported as
  // EXTRA.
  Check({
      {Format("%d %s", 1), "1 %!s(MISSING)"},
      {Format("%v"), "%!v(MISSING)"},
      {Format("x", 1, "a"), "x%!(EXTRA int32=1, string=a)"},
      {Format("%d", "abc"), "%!d(string=abc)"},
      {Format("%t", 1), "%!t(int32=1)"},
      {Format("%d", 1.5), "%!d(float64=1.5)"},
      {Format("%z", true), "%!z(bool=true)"},
      {Format("%d", basekit::Error("e")), "%!d(error=e)"},
      {Format("%d", Outer{}), "{1 %!d(string=x) {%!d(bool=true)} [4 5]}"},
      {Format("50%"), "50%!(NOVERB)"},
      {Format("%-"), "%!(NOVERB)"},
      {Format("%99999999d", 1), "%!(NOVERB)%!(EXTRA int32=1)"},
  });
}

}  // namespace
