#pragma once
// The controller registry: creates the controllers of the registered areas and initialises them.

#include "frame/web.h"
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "basekit/error.h"
#include "frame/controller.h"
#include "frame/platform.h"

namespace basekit {
class Logger;
}  // namespace basekit

namespace serpiogate {

class ControllerRegistry {
 public:
  using Identify = std::function<Platform()>;

  // `board`: the paths handed to every area that takes them.
  explicit ControllerRegistry(BoardPaths board = {}) : board_(std::move(board)) {}

  // Asks for the platform (a failure is logged as "cannot identify system platform : <error>" and
  // the platform given with it is used), creates the controllers of `areas` for that platform, and
  // calls each one's Init with the router and its key. The first error stops and is returned;
  // controllers not yet initialised stay without routes.
  basekit::Result<void> InitControllers(Router& router, std::span<const AreaRegistration> areas, basekit::Logger& log,
                                        const Identify& identify = IdentifySystemPlatform);

  // The controllers by key; they live as long as the registry.
  const std::map<std::string, std::unique_ptr<Controller>, std::less<>>& Controllers() const { return controllers_; }

 private:
  BoardPaths board_;
  std::map<std::string, std::unique_ptr<Controller>, std::less<>> controllers_;
};

}  // namespace serpiogate
