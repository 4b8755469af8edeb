#pragma once
// The channel-label area, key "labels" (version-2 routes only): the names of the routing matrices'
// input and output channels, read and renamed through the labels service.

#include <string_view>

#include "areas/labels/labelsmith_service.h"
#include "frame/controller.h"

namespace serpiogate::labels {

class LabelsmithController : public Controller {
 public:
  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  LabelsmithService service_;
};

}  // namespace serpiogate::labels
