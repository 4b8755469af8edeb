/*
 * Splits request targets and decodes percent escapes for paths and queries. Both decoders share
 * Unescape and differ only in whether '+' means a blank. ParseQuery cuts the raw text into pairs
 * before decoding, so escaped separators stay part of the data.
 */
#include "webserve/url.h"

namespace webserve {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Fails as a whole on a malformed escape; no partial text is returned.
std::optional<std::string> Unescape(std::string_view text, bool plus_is_blank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Two digits must follow: "%4" has size 2 and fails at i = 0, while "%41" passes and gives 4
      // * 16 + 1 = 65, 'A'.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c == '+' && plus_is_blank) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::pair<std::string, std::string> SplitTarget(std::string_view target) {
  std::string_view path = target;
  std::string_view query;
  // The query is cut off first, so a "://" or '/' inside it cannot be taken for part of the path.
  if (const auto mark = path.find('?'); mark != std::string_view::npos) {
    query = path.substr(mark + 1);
    path = path.substr(0, mark);
  }
  if (const auto fragment = query.find('#'); fragment != std::string_view::npos) query = query.substr(0, fragment);
  if (!path.starts_with('/')) {
    // An absolute target: the path starts at the first '/' after "scheme://host".
    if (const auto scheme = path.find("://"); scheme != std::string_view::npos) {
      const auto slash = path.find('/', scheme + 3);
      path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
    }
  }
  return {std::string(path), std::string(query)};
}

std::optional<std::string> PathUnescape(std::string_view text) { return Unescape(text, false); }

std::optional<std::string> QueryUnescape(std::string_view text) { return Unescape(text, true); }

// Keeps duplicates and their order. A name without '=' gets an empty value.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view raw) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!raw.empty()) {
    std::string_view pair = raw;
    if (const auto amp = raw.find('&'); amp != std::string_view::npos) {
      pair = raw.substr(0, amp);
      raw = raw.substr(amp + 1);
    } else {
      raw = {};
    }
    // Pairs that are empty or hold a raw ';' are skipped, not reported.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    std::string_view name = pair;
    std::string_view value;
    if (const auto eq = pair.find('='); eq != std::string_view::npos) {
      name = pair.substr(0, eq);
      value = pair.substr(eq + 1);
    }
    // "a%26b=1" gives the name "a&b"; a pair with a bad escape on either side is dropped alone.
    auto decoded_name = QueryUnescape(name);
    auto decoded_value = QueryUnescape(value);
    if (!decoded_name || !decoded_value) continue;
    pairs.emplace_back(std::move(*decoded_name), std::move(*decoded_value));
  }
  return pairs;
}

}  // namespace webserve
