#pragma once
// Type tests shared by the writer and the reader.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace jsontext::detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

// Maps with string keys in byte order: the map's own order is then the order written.
template <class T>
struct IsStringMap : std::false_type {};
template <class V, class A>
struct IsStringMap<std::map<std::string, V, std::less<std::string>, A>> : std::true_type {};
template <class V, class A>
struct IsStringMap<std::map<std::string, V, std::less<>, A>> : std::true_type {};

template <class T>
inline constexpr bool kIsCharacter = std::is_same_v<T, char> || std::is_same_v<T, wchar_t> ||
                                     std::is_same_v<T, char8_t> || std::is_same_v<T, char16_t> ||
                                     std::is_same_v<T, char32_t>;

template <class T>
inline constexpr bool kIsGenericJson = std::is_same_v<T, nlohmann::json> || std::is_same_v<T, nlohmann::ordered_json>;

template <class>
inline constexpr bool kUnsupported = false;

}  // namespace jsontext::detail
