#pragma once
// LabelsmithClient: the preset service's wrapper of the channel-labels service. Every operation
// refreshes the connection first (connection.h).

#include <cstdint>
#include <memory>
#include <string>

#include "basekit/error.h"
#include "clients/connection.h"
#include "clients/defaulted.h"

namespace basekit {
class Logger;
}

namespace labelsmithproto {
class AllLabels;  // a caller that reads the labels includes "labelsmith.pb.h"
}

namespace presetvault {

class LabelsmithClient {
 public:
  LabelsmithClient(std::string address, basekit::Logger& log);
  ~LabelsmithClient();
  LabelsmithClient(const LabelsmithClient&) = delete;
  LabelsmithClient& operator=(const LabelsmithClient&) = delete;

  const std::string& Address() const { return connection_.Address(); }

  // Every matrix with its labels; empty on failure.
  Defaulted<labelsmithproto::AllLabels> GetLabels();
  // Renames one channel (from 0) of a matrix; `direction` is "in" or "out".
  basekit::Result<void> WriteLabel(const std::string& matrix, const std::string& direction, std::int32_t channel,
                                   const std::string& name);

 private:
  struct Stubs;
  basekit::Logger& log_;
  RefreshingConnection<Stubs> connection_;
};

std::unique_ptr<LabelsmithClient> NewLabelsmithClient(std::string address, basekit::Logger& log);

}  // namespace presetvault
