/*
 * Parses command-line options in the style of Go's flag package and writes their values straight
 * into variables of the caller. Each registering method stores the default in its target and
 * records name, kind, target and help through Add. Parse then looks names up with Find and
 * converts values with Set, which picks the parser by kind; what follows the options is kept as
 * positional arguments. Options must be registered before Parse runs, and their targets must live
 * until it is done. ParseOrExit wraps this for a main function and turns errors, help and version
 * requests into output and an exit status.
 */
#include "basekit/options.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "basekit/format.h"

namespace basekit {
namespace {

constexpr std::string_view kParseError = "parse error";
constexpr std::string_view kRangeError = "value out of range";

// Only these spellings count; "yes", "on" or "tRUE" are parse errors.
Result<bool> ParseBool(std::string_view text) {
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == no) return false;
  }
  return Fail(std::string(kParseError));
}

// A written integer: its sign and magnitude, in decimal, 0x hexadecimal, 0o or leading-zero octal, or
// 0b binary. A magnitude too large for 64 bits is a range error.
struct Integer {
  bool negative = false;
  bool signed_text = false;  // a sign was written
  unsigned long long magnitude = 0;
};

// The sign is cut off first and the prefix picks the base: "-0x1F" gives negative and 31, "017"
// gives 15. A lone "0" stays decimal, since cutting it as an octal prefix would leave no digits.
Result<Integer> ParseMagnitude(std::string_view text) {
  Integer number;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    number.negative = text[0] == '-';
    number.signed_text = true;
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 1 && text[0] == '0') {
    // Setting bit 0x20 turns an upper-case letter into lower case, so 0X, 0O and 0B work as well.
    const char marker = static_cast<char>(text[1] | 0x20);
    if (marker == 'x' || marker == 'o' || marker == 'b') {
      base = marker == 'x' ? 16 : marker == 'o' ? 8 : 2;
      text.remove_prefix(2);
    } else {
      base = 8;
      text.remove_prefix(1);
    }
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number.magnitude, base);
  // Every character must be used up, so "12k", "08" and a bare "0x" are parse errors. This test
  // comes before the range test, so an overlong number with letters behind it is a parse error
  // too.
  if (text.empty() || end != text.data() + text.size() || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    return Fail(std::string(kParseError));
  }
  if (ec == std::errc::result_out_of_range) return Fail(std::string(kRangeError));
  return number;
}

// A signed integer between min and max.
Result<long long> ParseSigned(std::string_view text, long long min, long long max) {
  auto number = ParseMagnitude(text);
  if (!number) return Fail(number.error());
  // Negative numbers reach one further than positive ones: for int the limit is 2147483648 below
  // zero and 2147483647 above. Subtracting in unsigned arithmetic avoids negating min, which would
  // overflow for LLONG_MIN.
  const unsigned long long limit =
      number->negative ? 0ULL - static_cast<unsigned long long>(min) : static_cast<unsigned long long>(max);
  if (number->magnitude > limit) return Fail(std::string(kRangeError));
  // The same unsigned step maps a magnitude of 2^63 to LLONG_MIN without signed overflow.
  return number->negative ? static_cast<long long>(0ULL - number->magnitude) : static_cast<long long>(number->magnitude);
}

Result<unsigned long long> ParseUnsigned(std::string_view text) {
  auto number = ParseMagnitude(text);
  if (!number) return Fail(number.error());
  // Any written sign is refused, so "+5" and "-0" are parse errors here.
  if (number->signed_text) return Fail(std::string(kParseError));
  return number->magnitude;
}

Result<double> ParseFloat(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters are checked before the range: "1e999" is out of range, "1e999x" a parse
  // error.
  if (text.empty() || end != text.data() + text.size()) return Fail(std::string(kParseError));
  if (ec == std::errc::result_out_of_range) return Fail(std::string(kRangeError));
  if (ec != std::errc()) return Fail(std::string(kParseError));
  return value;
}

}  // namespace

OptionSet::OptionSet(std::string program) : program_(std::move(program)) {}

// The target holds the default from here on, even if Parse never runs or never meets the option.
// An empty default text tells Usage to show none, which is why empty strings, zeros and false
// leave it blank.
void OptionSet::String(std::string name, std::string* target, std::string default_value, std::string help) {
  *target = default_value;
  Add({std::move(name), Kind::kString, target, std::move(help), default_value.empty() ? "" : Quote(default_value)});
}

void OptionSet::Int(std::string name, int* target, int default_value, std::string help) {
  *target = default_value;
  Add({std::move(name), Kind::kInt, target, std::move(help), default_value == 0 ? "" : Format("%v", default_value)});
}

void OptionSet::Int64(std::string name, std::int64_t* target, std::int64_t default_value, std::string help) {
  *target = default_value;
  Add({std::move(name), Kind::kInt64, target, std::move(help), default_value == 0 ? "" : Format("%v", default_value)});
}

void OptionSet::Uint64(std::string name, std::uint64_t* target, std::uint64_t default_value, std::string help) {
  *target = default_value;
  Add({std::move(name), Kind::kUint64, target, std::move(help), default_value == 0 ? "" : Format("%v", default_value)});
}

void OptionSet::Float(std::string name, double* target, double default_value, std::string help) {
  *target = default_value;
  Add({std::move(name), Kind::kFloat, target, std::move(help), default_value == 0 ? "" : Format("%v", default_value)});
}

void OptionSet::Bool(std::string name, bool* target, bool default_value, std::string help) {
  *target = default_value;
  Add({std::move(name), Kind::kBool, target, std::move(help), default_value ? "true" : ""});
}

// A name used twice is a mistake in the program and not in its input, so it throws instead of
// returning an error.
void OptionSet::Add(Option option) {
  if (Find(option.name) != nullptr) throw std::logic_error("flag redefined: " + option.name);
  options_.push_back(std::move(option));
}

// The pointer leads into options_ and is valid only until the next Add, which may move the
// elements.
const OptionSet::Option* OptionSet::Find(std::string_view name) const {
  for (const auto& option : options_) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// The cast from the untyped target is correct only because each registering method pairs its kind
// with the matching pointer type. The target is written after the value has been parsed, so a bad
// value leaves it unchanged.
Result<void> OptionSet::Set(const Option& option, std::string_view value) {
  switch (option.kind) {
    case Kind::kString:
      *static_cast<std::string*>(option.target) = value;
      return {};
    case Kind::kInt: {
      auto number = ParseSigned(value, INT_MIN, INT_MAX);
      if (!number) return Fail(number.error());
      *static_cast<int*>(option.target) = static_cast<int>(*number);
      return {};
    }
    case Kind::kInt64: {
      auto number = ParseSigned(value, LLONG_MIN, LLONG_MAX);
      if (!number) return Fail(number.error());
      *static_cast<std::int64_t*>(option.target) = *number;
      return {};
    }
    case Kind::kUint64: {
      auto number = ParseUnsigned(value);
      if (!number) return Fail(number.error());
      *static_cast<std::uint64_t*>(option.target) = *number;
      return {};
    }
    case Kind::kFloat: {
      auto number = ParseFloat(value);
      if (!number) return Fail(number.error());
      *static_cast<double*>(option.target) = *number;
      return {};
    }
    case Kind::kBool: {
      auto flag = ParseBool(value);
      if (!flag) return Fail(flag.error());
      *static_cast<bool*>(option.target) = *flag;
      return {};
    }
  }
  return {};
}

// Stops at the first argument that is not an option, or just after "--". Options before a failing
// one have already been written to their targets, and positional_ is then empty. An option given
// twice keeps its last value.
Result<void> OptionSet::Parse(const std::vector<std::string>& args) {
  positional_.clear();
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string_view arg = args[i];
    // A single "-" is too short to be an option and becomes the first positional argument.
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the options
        ++i;
        break;
      }
    }
    std::string_view name = arg.substr(dashes);
    // This refuses "---x" and "-=x", and it guarantees that the name below is not empty.
    if (name.empty() || name[0] == '-' || name[0] == '=') return Fail(Format("bad flag syntax: %s", arg));
    ++i;
    std::string_view value;
    bool has_value = false;
    // Only the first equals sign splits, so "-define=a=b" has the value "a=b". In "-name=" the
    // value is present but empty, and the next argument is not taken.
    if (const std::size_t equals = name.find('=', 1); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      has_value = true;
    }
    const Option* option = Find(name);
    if (option == nullptr) {
      // Reached only when the name is not registered, so a program can define its own "h" or
      // "help".
      if (name == "help" || name == "h") return Fail(std::string(kHelpRequested));
      return Fail(Format("flag provided but not defined: -%s", name));
    }
    if (option->kind == Kind::kBool) {
      // A boolean never takes the next argument, so "-v false" leaves "false" as a positional argument.
      if (!has_value) value = "true";
      if (auto set = Set(*option, value); !set) {
        return Fail(Format("invalid boolean value %q for -%s: %v", value, name, set.error()));
      }
      continue;
    }
    // The next argument is taken whatever it looks like: "-n -5" sets n to -5, and even "--" would
    // be used as a value.
    if (!has_value && i < args.size()) {
      value = args[i++];
      has_value = true;
    }
    if (!has_value) return Fail(Format("flag needs an argument: -%s", name));
    if (auto set = Set(*option, value); !set) {
      return Fail(Format("invalid value %q for flag -%s: %v", value, name, set.error()));
    }
  }
  positional_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return {};
}

// Takes the name "v", so a set that already has an option "v" throws here.
void OptionSet::Version(std::string version) {
  Bool("v", &version_asked_, false, "prints current version");
  version_ = std::move(version);
}

// Returns only if the whole command line was accepted and no version was asked for. The version
// goes to standard output with status 0; errors and help go to standard error with status 2.
void OptionSet::ParseOrExit(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  auto parsed = Parse(args);
  if (parsed && version_asked_) {
    std::printf("%s\n", version_.c_str());
    std::fflush(stdout);
    std::exit(0);
  }
  if (parsed) return;
  std::string text;
  // A help request prints the usage alone, without an error line above it.
  if (parsed.error().Text() != kHelpRequested) text = parsed.error().Text() + "\n";
  text += Usage();
  std::fputs(text.c_str(), stderr);
  std::exit(2);
}

std::string OptionSet::Usage() const {
  std::vector<const Option*> sorted;
  for (const auto& option : options_) sorted.push_back(&option);
  // Pointers are sorted, so options_ keeps the order of registration.
  std::ranges::sort(sorted, {}, &Option::name);
  std::string text = Format("Usage of %s:\n", program_);
  for (const Option* option : sorted) {
    std::string line = "  -" + option->name;
    switch (option->kind) {
      case Kind::kString: line += " string"; break;
      case Kind::kInt:
      case Kind::kInt64: line += " int"; break;
      case Kind::kUint64: line += " uint"; break;
      case Kind::kFloat: line += " float"; break;
      case Kind::kBool: break;
    }
    // A one-letter boolean keeps its help on the same line; the others indent it below.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    // Line breaks within a help text are indented like its first line, which keeps the columns
    // aligned.
    for (char c : option->help) line += c == '\n' ? std::string("\n    \t") : std::string(1, c);
    if (!option->default_text.empty()) line += " (default " + option->default_text + ")";
    text += line + "\n";
  }
  return text;
}

}  // namespace basekit
