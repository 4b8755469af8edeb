#pragma once
// The gateway's side of the labels service: the labels of one matrix or of all, and renaming one
// channel. The service checks the matrix, the direction, the channel and the name; each operation
// is one call.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "areas/labels/records.h"
#include "basekit/error.h"

namespace serpiogate::labels {

class LabelsmithService {
 public:
  LabelsmithService();
  ~LabelsmithService();
  LabelsmithService(const LabelsmithService&) = delete;
  LabelsmithService& operator=(const LabelsmithService&) = delete;

  // Connects to the address of "LABELSMITH"; fails only when the address table has none.
  basekit::Result<void> Init();

  basekit::Result<MatrixResponse> GetMatrixLabels_v2(const std::string& matrix);
  basekit::Result<std::vector<MatrixResponse>> GetAllLabels_v2();
  basekit::Result<void> PutLabel_v2(const std::string& matrix, const std::string& direction, std::int32_t channel,
                                    const std::string& name);

 private:
  struct Client;
  std::unique_ptr<Client> client_;
};

}  // namespace serpiogate::labels
