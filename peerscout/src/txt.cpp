#include "src/txt.h"

#include <nlohmann/json.hpp>

#include "jsontext/reader.h"

namespace peerscout {

basekit::Result<void> Decode(const nlohmann::json& object, TxtData& txt) {
  jsontext::ObjectReader in(object);
  in.Read("model", txt.model);
  in.Read("osversion", txt.osversion);
  in.Read("serial", txt.serial);
  in.Read("in", txt.in);
  in.Read("out", txt.out);
  return in.Finish();
}

TxtData ParseTxt(const std::optional<std::string>& first) {
  if (!first) return {};
  TxtData txt;
  if (!jsontext::Unmarshal(*first, txt)) return {};
  return txt;
}

}  // namespace peerscout
