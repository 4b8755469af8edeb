#pragma once
// OSC 1.0 address patterns. A pattern matches an address when both have the same number of
// '/'-separated parts and each part of the pattern matches the address's part: `?` any one
// character, `*` any run (also none), `[abc]`, `[a-z]` and `[!a-z]` one character of (or not of) the
// set, `{left,right}` any one of the listed strings; every other character matches itself. A
// pattern with an unclosed `[` or `{` matches nothing.
//
// Matching is linear in the pattern's length times the address's: no backtracking, so a pattern of
// many stars costs no more than its length.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oscbridge {

class Pattern {
 public:
  // Nothing for a pattern that is not well formed.
  static std::optional<Pattern> Compile(std::string_view pattern);

  bool Matches(std::string_view address) const;

  struct Token;

 private:
  std::vector<std::vector<Token>> parts_;
};

struct Pattern::Token {
  enum class Kind { kChar, kAny, kStar, kSet, kChoice } kind = Kind::kChar;
  char ch = 0;
  bool negated = false;                // kSet
  std::string members = {};            // kSet: pairs of (low, high)
  std::vector<std::string> choices = {};  // kChoice
};

// Whether the pattern holds a character that is more than itself (`?`, `*`, `[`, `{`): one without
// matches only the address spelled the same.
bool HasWildcards(std::string_view pattern);

}  // namespace oscbridge
