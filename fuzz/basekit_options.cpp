// basekit's command-line parser on any argument vector. What parses sets the options to values
// that, written back as "-name=value", parse to the same values; the positional arguments are the
// vector's tail.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/format.h"
#include "basekit/options.h"
#include "check.h"

namespace {

// The option set writes to these fields through pointers, so a Values must outlive the parsing
// done with the set defined on it.
struct Values {
  std::string address;
  std::string server;
  int port = 0;
  double gain = 0;
  bool verbose = false;
  bool help = false;
};

// Both sets of a run are defined here, so the written text is parsed against the same names and
// types as the input.
void Define(basekit::OptionSet& set, Values& values) {
  set.String("address", &values.address, "127.0.0.1:50051", "address to listen on");
  set.String("server addr", &values.server, "", "a name with a blank");
  set.Int("port", &values.port, 80, "server http port");
  set.Float("gain", &values.gain, -1.5, "gain in dB");
  set.Bool("verbose", &values.verbose, false, "log debug lines");
  set.Bool("h", &values.help, false, "a program's own -h");
}

// NaN never equals itself, so without the second test a NaN gain would count as changed by the
// round trip.
bool SameFloat(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

// Input: the arguments, separated by NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  // Cuts at each NUL: "-port=1\0\0x" gives "-port=1", "" and "x". A NUL at the very end adds no
  // empty argument, and empty input gives no arguments.
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    args.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }

  Values values;
  basekit::OptionSet set("fuzzed");
  Define(set, values);
  const auto parsed = set.Parse(args);
  // Checked before the result is looked at, so the usage text must exist after a failed parse too.
  FUZZ_CHECK(!set.Usage().empty());
  if (!parsed) {
    FUZZ_CHECK(!parsed.error().Text().empty());
    return 0;
  }
  const auto& positional = set.Positional();
  FUZZ_CHECK(positional.size() <= args.size());
  // The size check above keeps this iterator inside args. With args "-port=1", "a", "b" and two
  // positionals, the comparison starts at "a".
  FUZZ_CHECK(std::equal(positional.begin(), positional.end(), args.end() - static_cast<std::ptrdiff_t>(positional.size())));

  Values copy;
  basekit::OptionSet again("fuzzed");
  Define(again, copy);
  // Options the input left alone are written too. No shell splits these strings: "-server addr=x
  // y" is one argument, blanks included.
  const std::vector<std::string> written = {
      "-address=" + values.address, "-server addr=" + values.server, basekit::Format("-port=%d", values.port),
      basekit::Format("-gain=%v", values.gain), basekit::Format("-verbose=%t", values.verbose),
      basekit::Format("-h=%t", values.help)};
  FUZZ_CHECK(again.Parse(written).has_value());
  FUZZ_CHECK(copy.address == values.address && copy.server == values.server && copy.port == values.port);
  FUZZ_CHECK(SameFloat(copy.gain, values.gain) && copy.verbose == values.verbose && copy.help == values.help);
  return 0;
}
