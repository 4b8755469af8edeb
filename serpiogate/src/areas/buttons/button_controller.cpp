#include "areas/buttons/button_controller.h"

#include <string>

#include "areas/route_docs.h"
#include "frame/answers.h"
#include "frame/binding.h"
#include "frame/values.h"
#include "frame/web.h"
#include "webserve/router.h"

namespace serpiogate::buttons {
namespace {

using route_docs::kBad;
using route_docs::kEmpty;
using route_docs::kFailed;

}  // namespace

basekit::Result<void> ButtonController::Init(Router& router, std::string_view key) {
  if (auto started = service_.Init(); !started) return started;
  DefineButtonRecords(router);
  auto group = router.Group("/" + std::string(key));

  group.GET(
      "/configuration",
      [this](Context& c) {
        auto configuration = service_.GetConfiguration();
        if (!configuration) return InternalError(c, configuration.error());
        Reply(c, *configuration);
      },
      Operation{.summary = "The configuration of the buttons and GPIO inputs",
                .description = "A button or GPIO input is known by its position in its list, from 0.",
                .responses = {{200, "OK", "data.ButtonsConfigurationResponse"}, kFailed},
                .produces = {"application/json"}});

  group.PUT(
      "/configuration",
      [this](Context& c) {
        ButtonConfigurationDto change;
        if (auto bound = BindJSON(c, change); !bound) return BadRequest(c, bound.error());
        if (auto set = service_.SetConfiguration(change); !set) return InternalError(c, set.error());
        Ok(c);
      },
      Operation{.summary = "Change one button",
                .description = "ButtonId names the button (0 when absent); every other key that is absent or "
                               "null keeps the stored value.",
                .params = {{.name = "body", .in = "body", .schema = "data.ButtonConfigurationDto", .required = true}},
                .responses = {kEmpty, kBad, kFailed},
                .consumes = {"application/json"},
                .produces = {"application/json"}});

  group.PUT(
      "/gpio",
      [this](Context& c) {
        SetGpioConfigurationDto gpio;
        if (auto bound = BindJSON(c, gpio); !bound) return BadRequest(c, bound.error());
        if (auto set = service_.SetGpio(gpio); !set) return InternalError(c, set.error());
        Ok(c);
      },
      Operation{.summary = "Set the action of a GPIO input for one trigger value",
                .params = {{.name = "body", .in = "body", .schema = "data.SetGpioConfigurationDto", .required = true}},
                .responses = {kEmpty, kBad, kFailed},
                .consumes = {"application/json"},
                .produces = {"application/json"}});

  group.GET(
      "/actions",
      [this](Context& c) {
        auto actions = service_.GetActions();
        if (!actions) return InternalError(c, actions.error());
        Reply(c, *actions);
      },
      Operation{.summary = "The actions that can be bound to a press",
                .responses = {{200, "OK", "data.ButtonActionResponseList"}, kFailed},
                .produces = {"application/json"}});

  group.GET(
      "/frontal",
      [this](Context& c) {
        auto present = service_.HasFrontalButton();
        if (!present) return InternalError(c, present.error());
        Reply(c, BooleanResponse{.Value = *present});
      },
      Operation{.summary = "Whether the device has the front button",
                .responses = {{200, "OK", "data.BooleanResponse"}, kFailed},
                .produces = {"application/json"}});
  return {};
}

}  // namespace serpiogate::buttons
