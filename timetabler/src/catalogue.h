#pragma once
// The built-in catalogue of actions that clients offer when a task is made: kept as JSON text and
// parsed at every request.

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

#include "basekit/error.h"
#include "src/model.h"

namespace timetabler {

struct ActionDescription {
  ::timetabler::Action Action;
  std::string Name;
  bool Dynamic = false;
  std::string DynamicLabel;
  std::string DynamicType;
};

basekit::Result<void> Decode(const nlohmann::json& object, ActionDescription& description);

// The nine entries in their order; an error when the text does not parse.
basekit::Result<std::vector<ActionDescription>> DefaultActions();

}  // namespace timetabler
