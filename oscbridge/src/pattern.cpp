#include "src/pattern.h"

#include <algorithm>

namespace oscbridge {
namespace {

using Token = Pattern::Token;

std::optional<std::vector<Token>> Tokenize(std::string_view part) {
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c == '?') {
      tokens.push_back({.kind = Token::Kind::kAny});
    } else if (c == '*') {
      if (tokens.empty() || tokens.back().kind != Token::Kind::kStar) tokens.push_back({.kind = Token::Kind::kStar});
    } else if (c == '[') {
      const std::size_t close = part.find(']', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      std::string_view set = part.substr(i + 1, close - i - 1);
      Token token{.kind = Token::Kind::kSet};
      if (!set.empty() && set.front() == '!') {
        token.negated = true;
        set.remove_prefix(1);
      }
      for (std::size_t k = 0; k < set.size(); ++k) {
        if (k + 2 < set.size() && set[k + 1] == '-') {
          token.members += std::min(set[k], set[k + 2]);
          token.members += std::max(set[k], set[k + 2]);
          k += 2;
        } else {
          token.members += set[k];
          token.members += set[k];
        }
      }
      tokens.push_back(std::move(token));
      i = close;
    } else if (c == '{') {
      const std::size_t close = part.find('}', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      Token token{.kind = Token::Kind::kChoice};
      std::string_view list = part.substr(i + 1, close - i - 1);
      for (std::size_t start = 0;;) {
        const std::size_t comma = list.find(',', start);
        token.choices.emplace_back(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
      tokens.push_back(std::move(token));
      i = close;
    } else {
      tokens.push_back({.kind = Token::Kind::kChar, .ch = c});
    }
  }
  return tokens;
}

bool InSet(const Token& token, char c) {
  bool found = false;
  for (std::size_t k = 0; k + 1 < token.members.size(); k += 2) {
    if (token.members[k] <= c && c <= token.members[k + 1]) {
      found = true;
      break;
    }
  }
  return found != token.negated;
}

// Which positions of the text each token sequence can end at: a set of positions, moved token by
// token.
bool MatchPart(const std::vector<Token>& tokens, std::string_view text) {
  std::vector<char> at(text.size() + 1, 0), next(text.size() + 1, 0);
  at[0] = 1;
  for (const Token& token : tokens) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (std::size_t pos = 0; pos <= text.size(); ++pos) {
      if (!at[pos]) continue;
      switch (token.kind) {
        case Token::Kind::kChar:
          if (pos < text.size() && text[pos] == token.ch) next[pos + 1] = any = true;
          break;
        case Token::Kind::kAny:
          if (pos < text.size()) next[pos + 1] = any = true;
          break;
        case Token::Kind::kSet:
          if (pos < text.size() && InSet(token, text[pos])) next[pos + 1] = any = true;
          break;
        case Token::Kind::kStar:
          std::fill(next.begin() + static_cast<std::ptrdiff_t>(pos), next.end(), 1);
          any = true;
          pos = text.size();  // every later position is set already
          break;
        case Token::Kind::kChoice:
          for (const std::string& choice : token.choices) {
            if (text.substr(pos).starts_with(choice)) next[pos + choice.size()] = any = true;
          }
          break;
      }
    }
    if (!any) return false;
    at.swap(next);
  }
  return at[text.size()] != 0;
}

std::vector<std::string_view> SplitParts(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t slash = text.find('/', start);
    parts.push_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

}  // namespace

std::optional<Pattern> Pattern::Compile(std::string_view pattern) {
  Pattern compiled;
  for (std::string_view part : SplitParts(pattern)) {
    auto tokens = Tokenize(part);
    if (!tokens) return std::nullopt;
    compiled.parts_.push_back(std::move(*tokens));
  }
  return compiled;
}

bool Pattern::Matches(std::string_view address) const {
  const std::vector<std::string_view> parts = SplitParts(address);
  if (parts.size() != parts_.size()) return false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!MatchPart(parts_[i], parts[i])) return false;
  }
  return true;
}

bool HasWildcards(std::string_view pattern) { return pattern.find_first_of("?*[{") != std::string_view::npos; }

}  // namespace oscbridge
