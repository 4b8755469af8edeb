#pragma once
// The interface of an area controller, and the registration of areas.
//
// An area is one route key ("dsp", "system", ...), one controller that owns the routes under
// "/<key>" (and "/v2/<key>"), and one service that holds its gRPC clients. The gateway creates
// every registered controller empty and calls its Init once, before it serves:
//
//   class LabelsmithController : public serpiogate::Controller {
//    public:
//     LabelsmithController() = default;  // or (const BoardPaths& board) for an area that uses the board's files
//     basekit::Result<void> Init(serpiogate::Router& router, std::string_view key) override {
//       if (auto started = service_.Init(); !started) return started;     // dials its daemon
//       auto legacy = router.Group("/" + std::string(key));
//       legacy.GET("/matrices", [this](serpiogate::Context& c) { ... },
//                  serpiogate::Operation{.summary = "All matrices", .responses = {...}});
//       return {};
//     }
//    private:
//     LabelsmithService service_;
//   };
//
// and one line in areas/areas.cpp registers it.

#include "frame/web.h"
#include <memory>
#include <string_view>
#include <type_traits>

#include "basekit/error.h"
#include "frame/board_paths.h"

namespace serpiogate {

class Controller {
 public:
  virtual ~Controller() = default;
  // Creates the area's service, registers its routes and starts its hubs. An error stops the
  // gateway before it serves; nothing of the area should be registered then.
  virtual basekit::Result<void> Init(Router& router, std::string_view key) = 0;
};

// On which platforms an area exists (only the network areas differ).
enum class Platforms { kAll, kImx8Only, kNotImx8 };

struct AreaRegistration {
  std::string_view key;
  std::unique_ptr<Controller> (*make)(const BoardPaths& board);
  Platforms platforms = Platforms::kAll;
};

// A controller that takes the board's paths is made with them; any other, empty.
template <class T>
std::unique_ptr<Controller> Make(const BoardPaths& board) {
  if constexpr (std::is_constructible_v<T, const BoardPaths&>) {
    return std::make_unique<T>(board);
  } else {
    (void)board;
    return std::make_unique<T>();
  }
}

}  // namespace serpiogate
