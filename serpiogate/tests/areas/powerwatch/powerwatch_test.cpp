// The auto-standby area's routes over a scripted power manager: exact replies, the calls with their
// requests, refusals and a power manager that is down.

#include <gtest/gtest.h>

#include "areas/powerwatch/powerwatch_controller.h"
#include "areas/route_table.h"
#include "powerwatch.pb.h"

namespace serpiogate {
namespace {

using namespace testing;
using powerwatch::PowerwatchController;

const std::string kService = "/powerwatchproto.PowerwatchService/";

TEST(PowerwatchAreaTest, RoutesAgainstThePowerManager) {
  const ScriptedRoute cases[] = {
      {"the rule", "GET", "/powerwatch/standby", "",
       Replies(kService + "GetAutostandbyConfig", "Active: true DbThreshold: -62.5 TimeThreshold: 30"), 200,
       R"({"Active":true,"DbThreshold":-62.5,"TimeThreshold":30})", {"GetAutostandbyConfig{}"}},
      {"false and 0 are written", "GET", "/powerwatch/standby", "", nullptr, 200,
       R"({"Active":false,"DbThreshold":0,"TimeThreshold":0})", {"GetAutostandbyConfig{}"}},
      {"set the rule", "PUT", "/powerwatch/standby", R"({"Active":true,"DbThreshold":-70.25,"TimeThreshold":15})",
       nullptr, 200, "", {"SetAutostandbyConfig{Active: true DbThreshold: -70.25 TimeThreshold: 15}"}},
      {"without the time, 0 is sent and refused", "PUT", "/powerwatch/standby", R"({"active":true,"dbthreshold":-70})",
       Refuses(kService + "SetAutostandbyConfig", "time threshold out of range"), 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = time threshold out of range"})",
       {"SetAutostandbyConfig{Active: true DbThreshold: -70}"}},
      {"a fractional time", "PUT", "/powerwatch/standby", R"({"TimeThreshold":1.5})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal number 1.5 into field TimeThreshold of type int32"})", {}},
      {"active as a text", "PUT", "/powerwatch/standby", R"({"Active":"true"})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field Active of type bool"})", {}},
      {"no body", "PUT", "/powerwatch/standby", "", nullptr, 400, R"({"status":400,"msg":"EOF"})", {}},
  };
  RunScriptedRoutes<PowerwatchController>("powerwatch", "POWERWATCH", cases);
}

TEST(PowerwatchAreaTest, APowerManagerThatIsDownAnswers500) {
  ExpectUnavailable<PowerwatchController>("powerwatch", "POWERWATCH", "GET", "/powerwatch/standby");
}

}  // namespace
}  // namespace serpiogate
