#include "src/convert.h"

#include <cmath>
#include <limits>

#include "basekit/format.h"

namespace oscbridge {
namespace {

basekit::Error CastError(std::string_view type, const Argument& argument) {
  return basekit::Error(basekit::Format("cannot cast to %s : %+v", type, argument));
}

basekit::Error BadArguments(const Message& message) {
  return basekit::Error(basekit::Format("bad arguments : %+v", message.arguments));
}

}  // namespace

std::int32_t TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

basekit::Result<float> AsFloat32(const Argument& argument) {
  if (const auto* v = std::get_if<double>(&argument)) return static_cast<float>(*v);
  if (const auto* v = std::get_if<std::int64_t>(&argument)) return static_cast<float>(*v);
  if (const auto* v = std::get_if<float>(&argument)) return *v;
  if (const auto* v = std::get_if<std::int32_t>(&argument)) return static_cast<float>(*v);
  return std::unexpected(CastError("float32", argument));
}

basekit::Result<std::int32_t> AsInt32(const Argument& argument) {
  if (const auto* v = std::get_if<double>(&argument)) return TruncateToInt32(*v);
  if (const auto* v = std::get_if<std::int64_t>(&argument)) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*v)));
  }
  if (const auto* v = std::get_if<float>(&argument)) return TruncateToInt32(*v);
  if (const auto* v = std::get_if<std::int32_t>(&argument)) return *v;
  return std::unexpected(CastError("int32", argument));
}

basekit::Result<std::string> AsString(const Argument& argument) {
  if (const auto* v = std::get_if<std::string>(&argument)) return *v;
  return std::unexpected(CastError("string", argument));
}

basekit::Result<float> ArgumentsAsFloat32(const Message& message) {
  if (message.arguments.empty()) return std::unexpected(BadArguments(message));
  return AsFloat32(message.arguments.front());
}

basekit::Result<std::int32_t> ArgumentsAsInt32(const Message& message) {
  if (message.arguments.empty()) return std::unexpected(BadArguments(message));
  return AsInt32(message.arguments.front());
}

basekit::Result<bool> ArgumentsAsBool(const Message& message) {
  auto value = ArgumentsAsInt32(message);
  if (!value) return std::unexpected(value.error());
  return *value != 0;
}

basekit::Result<std::string> ArgumentsAsString(const Message& message) {
  if (message.arguments.empty()) return std::unexpected(BadArguments(message));
  return AsString(message.arguments.front());
}

std::vector<std::string> TokenizeOscAddress(std::string_view address) {
  if (address.starts_with('/')) address.remove_prefix(1);
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t slash = address.find('/', start);
    parts.emplace_back(address.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

}  // namespace oscbridge
