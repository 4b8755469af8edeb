#pragma once
// The SMB share area, key "systemhand": the network share that the media player reads, configured,
// mounted, unmounted and queried through the SMB mount service.

#include <string_view>

#include "areas/systemhand/systemhand_service.h"
#include "frame/controller.h"

namespace serpiogate::systemhand {

class SystemhandController : public Controller {
 public:
  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  SystemhandService service_;
};

}  // namespace serpiogate::systemhand
