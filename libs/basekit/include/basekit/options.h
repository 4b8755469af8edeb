#pragma once
// The command-line parser of every program. Options are named and come before any positional
// argument:
//   -name value   -name=value   --name value   --name=value
//   -flag         -flag=true    -flag=false       (booleans take no separate value)
// A name may hold a blank ("-server addr=x", one argument). Parsing stops at the first argument that
// is not an option, or after "--"; the rest is kept as positional arguments.
// -h, -help and --help (unless the program defines them) ask for the usage listing:
//   Usage of <program>:
//     -http string
//       	grpc server's http port (default "5000")
// listed by name, with the default shown unless it is the zero value.
// Integers may be written in decimal, 0x hexadecimal, 0o or leading-zero octal, or 0b binary.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/error.h"

namespace basekit {

// The error text of Parse when help was asked for.
inline constexpr std::string_view kHelpRequested = "flag: help requested";

class OptionSet {
 public:
  // program is the name the usage listing shows, normally argv[0].
  explicit OptionSet(std::string program);

  // Each call defines one option and sets *target to its default at once; the target must outlive
  // the set. Defining a name twice is a programming error and throws std::logic_error.
  void String(std::string name, std::string* target, std::string default_value, std::string help);
  void Int(std::string name, int* target, int default_value, std::string help);
  void Int64(std::string name, std::int64_t* target, std::int64_t default_value, std::string help);
  // Unsigned: a sign, even "-0", is a parse error.
  void Uint64(std::string name, std::uint64_t* target, std::uint64_t default_value, std::string help);
  void Float(std::string name, double* target, double default_value, std::string help);
  void Bool(std::string name, bool* target, bool default_value, std::string help);

  // Defines -v, "prints current version": given, ParseOrExit prints `version` and a line end to
  // standard output and ends the process with status 0.
  void Version(std::string version);

  // Parses the arguments that follow the program name. Fails with kHelpRequested, or with the text
  // users see: "flag provided but not defined: -x", "flag needs an argument: -http",
  // `invalid value "abc" for flag -timeout: parse error`, `invalid boolean value "maybe" for -v: parse error`.
  Result<void> Parse(const std::vector<std::string>& args);

  // For main: parses argv; on any failure prints the error (not for help) and the usage listing to
  // standard error and ends the process with status 2; for -v of Version, see there.
  void ParseOrExit(int argc, char** argv);

  // The arguments after the options.
  const std::vector<std::string>& Positional() const { return positional_; }

  std::string Usage() const;

 private:
  enum class Kind { kString, kInt, kInt64, kUint64, kFloat, kBool };
  struct Option {
    std::string name;
    Kind kind;
    void* target;
    std::string help;
    std::string default_text;  // "" for the zero value, which the usage listing leaves out
  };

  void Add(Option option);
  const Option* Find(std::string_view name) const;
  static Result<void> Set(const Option& option, std::string_view value);

  std::string program_;
  std::vector<Option> options_;
  std::vector<std::string> positional_;
  std::string version_;
  bool version_asked_ = false;
};

}  // namespace basekit
