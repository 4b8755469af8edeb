#include "confsections/labels.h"

#include <nlohmann/json.hpp>

#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace confsections {
namespace {

void EncodeLabel(jsontext::Writer& out, const Label& label, bool with_media) {
  out.BeginObject();
  out.Field("writable", label.Writable);
  out.Field("labels", label.Labels);
  out.Field("linked", label.Linked);
  if (with_media) out.Field("media", label.Media);
  out.EndObject();
}

void EncodeMatrix(jsontext::Writer& out, const Matrix& matrix, bool with_media) {
  out.BeginObject();
  for (auto [key, list] : {std::pair{"in", &matrix.In}, std::pair{"out", &matrix.Out}}) {
    out.Key(key);
    out.BeginArray();
    for (const Label& label : *list) EncodeLabel(out, label, with_media);
    out.EndArray();
  }
  out.EndObject();
}

}  // namespace

void Encode(jsontext::Writer& out, const Label& label) { EncodeLabel(out, label, true); }

void Encode(jsontext::Writer& out, const Matrix& matrix) { EncodeMatrix(out, matrix, true); }

void EncodePresetLabels(jsontext::Writer& out, const LabelsConfiguration& labels) {
  out.BeginObject();
  for (const auto& [name, matrix] : labels) {
    out.Key(name);
    EncodeMatrix(out, matrix, false);
  }
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, Label& label) {
  jsontext::ObjectReader in(object);
  in.Read("writable", label.Writable)
      .Read("labels", label.Labels)
      .Read("linked", label.Linked)
      .Read("media", label.Media);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, Matrix& matrix) {
  jsontext::ObjectReader in(object);
  in.Read("in", matrix.In).Read("out", matrix.Out);
  return in.Finish();
}

}  // namespace confsections
