#include "src/options.h"

#include <charconv>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>

namespace ndirelay {
namespace {

// The integer at the start of `text`: blanks, an optional sign, at least one digit; the rest is
// ignored. None when there is no digit or the number lies outside 32 signed bits.
std::optional<std::int32_t> LeadingInteger(std::string_view text) {
  std::size_t at = text.find_first_not_of(" \t\n\v\f\r");
  if (at == std::string_view::npos) return std::nullopt;
  text.remove_prefix(at);
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  return value;
}

std::string FloatText(float value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

struct Option {
  std::string_view name;
  std::string_view echo;
  // Stores the value and gives the echoed text, or none for a refused value.
  std::function<std::optional<std::string>(const std::string& value)> apply;
};

}  // namespace

void ParseOptions(const std::vector<std::string>& args, Settings& settings, Logger& logger) {
  auto text = [](std::string& setting) {
    return [&setting](const std::string& value) -> std::optional<std::string> {
      setting = value;
      return value;
    };
  };
  auto integer = [](auto store) {
    return [store](const std::string& value) -> std::optional<std::string> {
      const std::optional<std::int32_t> number = LeadingInteger(value);
      if (!number) return std::nullopt;
      return store(*number);
    };
  };
  const Option options[] = {
      {"-file_path", "File path: ", text(settings.file_path)},
      {"-t", "Finder e Loop timeout timeout: ", integer([&](std::int32_t n) -> std::optional<std::string> {
         // A negative wait would become weeks in 32 unsigned bits.
         if (n < 0) return std::nullopt;
         settings.defaultTimeout = static_cast<std::uint32_t>(n);
         return std::to_string(settings.defaultTimeout);
       })},
      {"-input_channels", "Input channels: ", integer([&](std::int32_t n) -> std::optional<std::string> {
         settings.input_channels = n;
         return std::to_string(n);
       })},
      {"-input_gain_dB", "input_gain_dB: ", integer([&](std::int32_t n) -> std::optional<std::string> {
         settings.input_gain_dB = static_cast<float>(n);
         return FloatText(settings.input_gain_dB);
       })},
      {"-output_gain_dB", "output_gain_dB: ", integer([&](std::int32_t n) -> std::optional<std::string> {
         settings.output_gain_dB = static_cast<float>(n);
         return FloatText(settings.output_gain_dB);
       })},
      {"-output_device_name", "output_device_name ", text(settings.output_device_name)},
      {"-input_device_name", "input_device_name ", text(settings.input_device_name)},
      {"-ip", "GRPC IP address: ", text(settings.ip)},
      {"-p", "GRPC Port: ", text(settings.port)},
      {"-ll", "LogLevel: ", integer([&](std::int32_t n) -> std::optional<std::string> {
         // Set before the echo, so that the echo already passes the new filter.
         logger.logLevel = n;
         return std::to_string(n);
       })},
  };

  std::size_t at = 0;
  while (at < args.size()) {
    const std::string& name = args[at++];
    for (const Option& option : options) {
      if (name != option.name || at >= args.size()) continue;
      const std::string& value = args[at++];
      if (const std::optional<std::string> echo = option.apply(value))
        NDI_LOG_AS(logger, "main", LogLevel::WARNING, std::string(option.echo) + *echo + "\n");
      else
        NDI_LOG_AS(logger, "main", LogLevel::ERROR,
                   "Invalid value for " + std::string(option.name) + ": " + value + ", the setting is unchanged");
      break;
    }
  }
}

}  // namespace ndirelay
