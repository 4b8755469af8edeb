#pragma once
// The control file of simhal's process form: faults and meter levels that a process test writes
// while simhal runs.
//
//   {
//     "faults": {
//       "GetValue": {"code": "UNAVAILABLE", "text": "dsp busy", "times": 1},
//       "CalibrateImpedances": {"delay_ms": 2000},
//       "GetAutosendData": {"end_stream": true}
//     },
//     "meters": {"input": {"CHL001": -70.5}}
//   }
//
// A fault's "code" is a gRPC status code by name, in either spelling ("NOT_FOUND", "NotFound") or
// as its number; "times" counts the calls it applies to (every call when absent).

#include <grpcpp/support/status.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/error.h"
#include "simhal/simhal.h"

namespace simhal::internal {

struct MeterLevel {
  std::string table;
  std::string channel;
  float level = 0;
};

struct Control {
  std::map<std::string, Fault> faults;
  std::vector<MeterLevel> meters;
};

basekit::Result<Control> ParseControl(std::string_view text);

// "UNAVAILABLE", "Unavailable", "unavailable" or "14".
basekit::Result<grpc::StatusCode> ParseStatusCode(std::string_view name);

}  // namespace simhal::internal
