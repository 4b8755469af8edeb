/*
 * Puts the remote-control settings, the DSP volume blocks and the receiver's state behind HTTP
 * routes. Each handler takes the same path: bind the body if the route has one and answer
 * BadRequest when that fails, call the service, answer InternalError at the first failed call, and
 * otherwise send the record or an empty success. The handlers capture this, so the controller has
 * to live as long as the router can call them.
 */
#include "areas/keyactor/keyactor_controller.h"

#include <cstdint>
#include <string>

#include "areas/route_docs.h"
#include "frame/answers.h"
#include "frame/binding.h"
#include "frame/partial_update.h"
#include "frame/values.h"
#include "frame/web.h"
#include "webserve/router.h"

namespace serpiogate::keyactor {
namespace {

using route_docs::kBad;
using route_docs::kEmpty;
using route_docs::kFailed;

}  // namespace

// The service is set up first: if that fails, the router gets neither schemas nor routes, and no
// handler can run against a service without its client. The key comes without a slash, so
// "keyactor" gives the group "/keyactor".
basekit::Result<void> KeyactorController::Init(Router& router, std::string_view key) {
  if (auto started = service_.Init(); !started) return started;
  DefineKeyactorRecords(router);
  auto group = router.Group("/" + std::string(key));

  // A record, or none at all: one failing call answers 500, never a partial record.
  group.GET(
      "",
      [this](Context& c) {
        // The values come from three calls made one after another, so the reply is not a single
        // snapshot of the settings. The first failure returns at once and skips the calls after
        // it.
        auto type = service_.GetVolumeType();
        if (!type) return InternalError(c, type.error());
        auto aligned = service_.GetAlignedMode();
        // Tests whether the call succeeded, not the mode itself; an aligned mode of false passes
        // on to the reply.
        if (!aligned) return InternalError(c, aligned.error());
        auto offset = service_.GetVolumeOffsetDB();
        if (!offset) return InternalError(c, offset.error());
        Reply(c, KeyactorConfigurationResponse{.Type = *type, .Aligned = *aligned, .Offset = *offset});
      },
      Operation{.summary = "How the remote's volume keys act",
                .responses = {{200, "OK", "data.KeyactorConfigurationResponse"}, kFailed},
                .produces = {"application/json"}});

  // The present settings in a fixed order, whatever the body's key order; a setting changed before
  // a failing call stays changed. The executor checks the values.
  group.PUT(
      "",
      [this](Context& c) {
        KeyactorConfigurationDto change;
        if (auto bound = BindJSON(c, change); !bound) return BadRequest(c, bound.error());
        // C++ does not fix the order in which these arguments are evaluated, so the settings'
        // order rests on ApplyGiven, not on the Given expressions. For {"Offset":2.5,"Type":1} the
        // type is set to 1 first, then the offset to 2.5; Aligned is absent and its setter is not
        // called. If the offset call fails, the answer is an error although the type is already 1.
        auto applied = ApplyGiven(Given(change.Type, [this](std::int32_t type) { return service_.SetVolumeType(type); }),
                                  Given(change.Aligned, [this](bool aligned) { return service_.SetAlignedMode(aligned); }),
                                  Given(change.Offset, [this](float offset) { return service_.SetVolumeOffsetDB(offset); }));
        if (!applied) return InternalError(c, applied.error());
        Ok(c);
      },
      Operation{.summary = "Change how the remote's volume keys act",
                .description = "A key that is absent or null leaves that setting alone.",
                .params = {{.name = "body", .in = "body", .schema = "data.KeyactorConfigurationDto", .required = true}},
                .responses = {kEmpty, kBad, kFailed},
                .consumes = {"application/json"},
                .produces = {"application/json"}});

  group.GET(
      "/blocks",
      [this](Context& c) {
        auto blocks = service_.GetAllDspVolumeBlock();
        if (!blocks) return InternalError(c, blocks.error());
        Reply(c, *blocks);
      },
      Operation{.summary = "The DSP volume blocks that the remote can move",
                .responses = {{200, "OK", "data.VolumeBlockInfoResponseList"}, kFailed},
                .produces = {"application/json"}});

  group.GET(
      "/dongle",
      [this](Context& c) {
        // Here too the test is on the call: an unplugged receiver is a normal 200 reply with Value
        // false, and only a failed call gives 500.
        auto plugged = service_.GetDongleStatus();
        if (!plugged) return InternalError(c, plugged.error());
        Reply(c, BooleanResponse{.Value = *plugged});
      },
      Operation{.summary = "Whether the remote's receiver is plugged in",
                .responses = {{200, "OK", "data.BooleanResponse"}, kFailed},
                .produces = {"application/json"}});

  group.GET(
      "/group",
      [this](Context& c) {
        auto blocks = service_.GetGroup();
        if (!blocks) return InternalError(c, blocks.error());
        Reply(c, *blocks);
      },
      Operation{.summary = "The DSP volume blocks of the remote's group",
                .responses = {{200, "OK", "data.VolumeBlockInfoResponseList"}, kFailed},
                .produces = {"application/json"}});

  group.PUT(
      "/group",
      [this](Context& c) {
        // Adds the one block in the body to what the group already holds; it does not replace the
        // group, as a PUT might suggest. A body that cannot be bound is answered before the
        // executor is called.
        VolumeBlockInfoDto block;
        if (auto bound = BindJSON(c, block); !bound) return BadRequest(c, bound.error());
        if (auto added = service_.AddBlockToGroup(block); !added) return InternalError(c, added.error());
        Ok(c);
      },
      Operation{.summary = "Add a DSP volume block to the remote's group",
                .params = {{.name = "body", .in = "body", .schema = "data.VolumeBlockInfoDto", .required = true}},
                .responses = {kEmpty, kBad, kFailed},
                .consumes = {"application/json"},
                .produces = {"application/json"}});

  group.DELETE(
      "/group",
      [this](Context& c) {
        // Takes no body and clears the whole group. No route here removes a single block, so a
        // client that wants one out has to empty the group and add the others again.
        if (auto reset = service_.ResetGroup(); !reset) return InternalError(c, reset.error());
        Ok(c);
      },
      Operation{.summary = "Empty the remote's group",
                .responses = {kEmpty, kFailed},
                .produces = {"application/json"}});
  return {};
}

}  // namespace serpiogate::keyactor
