#include "basekit/error.h"

#include <cstring>

namespace basekit {

std::string ErrnoText(int errnum) {
  char buffer[256];
  // The GNU strerror_r returns a pointer that may or may not be the buffer.
  std::string text = strerror_r(errnum, buffer, sizeof buffer);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

Error PathError(std::string_view op, std::string_view path, int errnum) {
  std::string text;
  text.append(op).append(" ").append(path).append(": ").append(ErrnoText(errnum));
  return Error(std::move(text));
}

}  // namespace basekit
