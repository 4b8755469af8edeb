#pragma once
// The scheduler area, key "timetabler": stories (named repetition rules) and their tasks (timed OSC
// actions sent to hosts), their import and clearing, and the actions a task can carry.

#include <string_view>

#include "areas/timetabler/timetabler_service.h"
#include "frame/controller.h"

namespace serpiogate::timetabler {

class TimetablerController : public Controller {
 public:
  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  TimetablerService service_;
};

}  // namespace serpiogate::timetabler
