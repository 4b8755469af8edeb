#pragma once
// Which configuration values are secrets: pass phrases, passwords, PINs, password hashes, tokens and
// private keys. Their changes are broadcast with an empty value and never logged with their value.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace confhub {

// True for a key that names a secret ("ap-pwd", "password", "softLockPasswordHash", "tokens",
// "TetheringPassphrase", "PrivateKey", "pin"), judged by its words in any spelling: blanks, dashes,
// underscores and camel case split them.
bool IsSecretKey(std::string_view key);

// True when the section name or any key on the JSON Pointer path below it names a secret, so that
// the elements of a secret list ("/tokens/0") are secrets too.
bool IsSecretPath(std::string_view section, std::string_view pointer);

// The value as it may be broadcast or logged: at every depth, each object member whose key names a
// secret holds the empty text instead of its value ({"ssid":"home","psk":"x"} gives
// {"psk":"","ssid":"home"}). Other values come back as they are.
nlohmann::json WithoutSecrets(const nlohmann::json& value);

}  // namespace confhub
