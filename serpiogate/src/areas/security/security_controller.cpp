#include "areas/security/security_controller.h"

#include <string>

#include "areas/route_calls.h"
#include "areas/security/records.h"
#include "frame/values.h"
#include "webserve/router.h"

namespace serpiogate::security {
namespace {

using route_calls::Body;
using route_calls::CallsOf;
using route_docs::Get;
using route_docs::Put;
using route_docs::WithBody;

// The legacy routes answer {"Result": ...}; a change that succeeded answers true.
LegacyResult Succeeded() { return {.Result = true}; }

}  // namespace

basekit::Result<void> SecurityController::Init(Router& router, std::string_view key) {
  if (auto started = service_.Init(); !started) return started;
  DefineSecurityRecords(router);
  const CallsOf of(service_);
  const auto set_lock_legacy = [this](const SecuritySetLockLegacyDto& body) {
    return service_.SetLock(body.Status, body.PasswordHash);
  };
  const auto change_legacy = [this](const SecurityChangePasswordLegacyDto& body) {
    return service_.ChangePassword(body.CurrentHash, body.NextHash);
  };
  const auto set_lock = [this](const SecuritySetLockDto& body) { return service_.SetLock(body.Lock, body.Hash); };
  const auto change = [this](const SecurityChangePasswordDto& body) {
    return service_.ChangePassword(body.Hash, body.NextHash);
  };
  // A change that succeeded answers {"Result":true} on the legacy routes.
  const auto legacy_answer = [](auto call) {
    return [call](const auto& body) -> basekit::Result<LegacyResult> {
      if (auto changed = call(body); !changed) return std::unexpected(changed.error());
      return Succeeded();
    };
  };
  const std::string mismatch = "; a hash other than the stored one answers 500 \"hash mismatching\"";

  auto legacy = router.Group("/" + std::string(key));
  route_calls::Register(legacy, {
      {"GET", "/softlock", of.Then(&SecurityService::GetLock, [](bool lock) { return LegacyResult{.Result = lock}; }),
       Get("Whether the web application is locked", {}, "data.LegacyResult")},
      {"PUT", "/softlock", route_calls::Calls(legacy_answer(set_lock_legacy), Body<SecuritySetLockLegacyDto>()),
       WithBody(Get("Locks or unlocks the web application" + mismatch, {}, "data.LegacyResult"),
                "data.SecuritySetLockLegacyDto")},
      {"PUT", "/softlock/password", route_calls::Calls(legacy_answer(change_legacy), Body<SecurityChangePasswordLegacyDto>()),
       WithBody(Get("Changes the hash of the device password" + mismatch, {}, "data.LegacyResult"),
                "data.SecurityChangePasswordLegacyDto")},
  });
  auto v2 = router.Group("/v2/" + std::string(key));
  route_calls::Register(v2, {
      {"GET", "/lock", of.As<BooleanResponse>(&SecurityService::GetLock),
       Get("Whether the web application is locked", {}, "data.BooleanResponse")},
      {"PUT", "/lock", route_calls::Calls(set_lock, Body<SecuritySetLockDto>()),
       WithBody(Put("Locks or unlocks the web application" + mismatch, {}), "data.SecuritySetLockDto")},
      {"POST", "/lock", route_calls::Calls(change, Body<SecurityChangePasswordDto>()),
       WithBody(Put("Changes the hash of the device password" + mismatch, {}), "data.SecurityChangePasswordDto")},
  });
  return {};
}

}  // namespace serpiogate::security
