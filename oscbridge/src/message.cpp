#include "src/message.h"

#include "basekit/format.h"

namespace oscbridge {

std::string FormatText(const Argument& argument) {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Blob>) {
          return basekit::Format("%v", std::vector<unsigned char>(value.bytes.begin(), value.bytes.end()));
        } else if constexpr (std::is_same_v<T, Nil>) {
          return "<nil>";
        } else if constexpr (std::is_same_v<T, TimeTag>) {
          return basekit::Format("%d", value.value);
        } else if constexpr (std::is_same_v<T, Nested>) {
          return value.json;
        } else {
          return basekit::Format("%v", value);
        }
      },
      argument);
}

}  // namespace oscbridge
