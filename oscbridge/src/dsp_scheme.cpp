#include "src/dsp_scheme.h"

#include <nlohmann/json.hpp>

#include "basekit/files.h"
#include "jsontext/reader.h"

namespace oscbridge {

basekit::Result<DspScheme> LoadDsp(const std::string& path) {
  auto text = basekit::ReadFile(path);
  if (!text) return std::unexpected(text.error());
  auto parsed = jsontext::Parse(*text);
  if (!parsed) return std::unexpected(parsed.error());
  DspScheme scheme;
  if (auto decoded = dsp::Decode(*parsed, scheme); !decoded) return std::unexpected(decoded.error());
  return scheme;
}

}  // namespace oscbridge
