#include "src/force_copy.h"

#include "basekit/files.h"

namespace fwprime {

basekit::Result<void> ForceCopyFile(const std::string& source, const std::string& destination) {
  auto data = basekit::ReadFile(source);
  if (!data) return std::unexpected(data.error());
  return basekit::Replace(destination, *data, 0666);
}

}  // namespace fwprime
