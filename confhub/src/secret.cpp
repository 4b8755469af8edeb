#include "src/secret.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace confhub {
namespace {

// Whole words that name a secret. "pass" alone is not one: "passFrequency" and "bypass" are filters.
constexpr std::array<std::string_view, 10> kSecretWords = {
    "password", "passwd", "pwd", "passphrase", "pin", "pincode", "psk", "secret", "token", "credential",
};

// Pieces that name a secret wherever they stand in a key written without separators
// ("appassword", "privatekey").
constexpr std::array<std::string_view, 7> kSecretPieces = {
    "password", "passwd", "pwd", "passphrase", "secret", "token", "privatekey",
};

// The lower-case words of a key: "softLockPasswordHash" gives soft, lock, password, hash;
// "ap-pwd" gives ap, pwd; "APName" gives ap, name.
std::vector<std::string> Words(std::string_view key) {
  std::vector<std::string> words;
  std::string word;
  const auto flush = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto c = static_cast<unsigned char>(key[i]);
    if (!std::isalnum(c)) {
      flush();
      continue;
    }
    if (std::isupper(c) && i > 0) {
      const auto previous = static_cast<unsigned char>(key[i - 1]);
      const bool next_lower = i + 1 < key.size() && std::islower(static_cast<unsigned char>(key[i + 1]));
      // A capital starts a word after a lower-case letter or a digit, and ends a run of capitals
      // when a lower-case letter follows it ("APName": AP, Name).
      if (std::islower(previous) || std::isdigit(previous) || (std::isupper(previous) && next_lower)) flush();
    }
    word += static_cast<char>(std::tolower(c));
  }
  flush();
  return words;
}

// A word or its plural ("tokens", "secrets", "pins").
bool IsSecretWord(std::string_view word) {
  for (std::string_view secret : kSecretWords) {
    if (word == secret) return true;
    if (word.size() == secret.size() + 1 && word.starts_with(secret) && word.back() == 's') return true;
  }
  return false;
}

}  // namespace

bool IsSecretKey(std::string_view key) {
  const std::vector<std::string> words = Words(key);
  std::string joined;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (IsSecretWord(words[i])) return true;
    if (words[i] == "private" && i + 1 < words.size() && words[i + 1].starts_with("key")) return true;
    joined += words[i];
  }
  for (std::string_view piece : kSecretPieces) {
    if (joined.find(piece) != std::string::npos) return true;
  }
  return false;
}

bool IsSecretPath(std::string_view section, std::string_view pointer) {
  if (IsSecretKey(section)) return true;
  // The pointer's keys; escaping ("~0", "~1") cannot turn a secret word into another one.
  std::size_t start = 0;
  while (start < pointer.size()) {
    if (pointer[start] == '/') ++start;
    const std::size_t end = std::min(pointer.find('/', start), pointer.size());
    if (IsSecretKey(pointer.substr(start, end - start))) return true;
    start = end;
  }
  return false;
}

nlohmann::json WithoutSecrets(const nlohmann::json& value) {
  if (value.is_array()) {
    nlohmann::json cleaned = nlohmann::json::array();
    for (const nlohmann::json& element : value) cleaned.push_back(WithoutSecrets(element));
    return cleaned;
  }
  if (!value.is_object()) return value;
  nlohmann::json cleaned = nlohmann::json::object();
  for (auto it = value.begin(); it != value.end(); ++it) {
    cleaned[it.key()] = IsSecretKey(it.key()) ? nlohmann::json("") : WithoutSecrets(*it);
  }
  return cleaned;
}

}  // namespace confhub
