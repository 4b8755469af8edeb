#include "areas/labels/labelsmith_controller.h"

#include <cstdint>
#include <string>

#include "areas/route_calls.h"
#include "areas/route_docs.h"
#include "frame/numbers.h"
#include "frame/values.h"
#include "webserve/router.h"

namespace serpiogate::labels {
namespace {

using namespace route_calls;
using namespace route_docs;

// The channel as a 32-bit decimal integer: a wider number is refused with the parser's
// "value out of range", never narrowed onto another channel.
basekit::Result<std::int32_t> Channel(Context& c) {
  auto channel = ParseInt(c.Query("channel"), 32);
  if (!channel) return std::unexpected(channel.error());
  return static_cast<std::int32_t>(*channel);
}

}  // namespace

basekit::Result<void> LabelsmithController::Init(Router& router, std::string_view key) {
  if (auto started = service_.Init(); !started) return started;
  DefineLabelRecords(router);
  LabelsmithService& service = service_;
  auto v2 = router.Group("/v2/" + std::string(key));

  // One matrix as an object, or every matrix as a list when "matrix" is empty or missing.
  const auto get = [&service](Context& c) {
    const std::string matrix = c.Query("matrix");
    if (matrix.empty()) return Answer(c, service.GetAllLabels_v2());
    Answer(c, service.GetMatrixLabels_v2(matrix));
  };
  // The body is bound before the channel is read: a bad body answers first.
  const auto put = [&service](const std::string& matrix, const std::string& direction, const std::string& name,
                              std::int32_t channel) { return service.PutLabel_v2(matrix, direction, channel, name); };
  Register(v2, {
      {"GET", "", get,
       Get("The labels of one matrix, or a list of every matrix when \"matrix\" is empty",
           {Query("matrix", "the matrix's name (optional)")}, "data.MatrixResponse")},
      {"PUT", "",
       Calls(put, QueryText("matrix"), QueryText("direction"), BodyMember(&StringDto::Value), Channel),
       WithBody(Put("Renames one channel",
                    {Query("matrix", "the matrix's name"), Query("direction", "in or out"),
                     Query("channel", "the channel, a 32-bit decimal integer")}, true),
                "data.StringDto")},
  });
  return {};
}

}  // namespace serpiogate::labels
