#pragma once
// The harnesses' own assertion: a broken property ends the run like a crash, so that libFuzzer
// keeps the input that broke it.

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                  \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);      \
      std::abort();                                                                            \
    }                                                                                          \
  } while (false)

#include <string>
#include <string_view>

namespace fuzz {

// `text` with every number written "-0" as "0": a negative zero reads back as the integer 0 (the
// JSON parser's known limit), so a written text and its reread differ there and nowhere else.
inline std::string WithoutNegativeZero(std::string_view text) {
  const auto ends_number = [](char c) { return c == ',' || c == ']' || c == '}' || c == ' ' || c == '\n'; };
  const auto starts_number = [](char c) { return c == ':' || c == '[' || c == ',' || c == ' ' || c == '\n'; };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool negative_zero = text.substr(i, 2) == "-0" && (i == 0 || starts_number(text[i - 1])) &&
                               (i + 2 == text.size() || ends_number(text[i + 2]));
    if (!negative_zero) out += text[i];
  }
  return out;
}

}  // namespace fuzz
