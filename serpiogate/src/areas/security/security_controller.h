#pragma once
// The security area (key "security"): the web application's soft lock, read by anyone and changed
// only with the hash of the device password. No route answers the hash or the tokens.

#include <string_view>

#include "areas/security/security_service.h"
#include "frame/controller.h"

namespace serpiogate::security {

class SecurityController : public Controller {
 public:
  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  SecurityService service_;
};

}  // namespace serpiogate::security
