// The SMB share area's routes over a scripted SMB mount service: exact replies, the calls with their
// requests, refusals and a service that is down.

#include <gtest/gtest.h>

#include "areas/route_table.h"
#include "areas/systemhand/systemhand_controller.h"
#include "systemhand.pb.h"

namespace serpiogate {
namespace {

using namespace testing;
using systemhand::SystemhandController;

// The start of a gRPC method path. With a method's name added it gives, for example,
// /systemhandproto.SystemhandService/SmbMount, under which an answer or a refusal is scripted.
const std::string kService = "/systemhandproto.SystemhandService/";

// Each row gives a name, the request, the service's script, the expected status and body, and the
// calls the service must have received.
TEST(SystemhandAreaTest, RoutesAgainstTheMountService) {
  // A row with nullptr scripts nothing: the service answers with an empty message, and the area
  // must still write out every key with an empty text or false. The calls are in protobuf text,
  // which leaves out unset fields, so the body "{}" is sent on as SetSmbConfiguration{}. A refused
  // call is still listed, because it reached the service. An empty list means that the area
  // answered 400 by itself, for a wrong type or a missing body. Keys are matched in any letter
  // case.
  const ScriptedRoute cases[] = {
      {"mounted", "GET", "/systemhand/smb", "", Replies(kService + "GetSmbStatus", R"(Mounted: true MountPoint: "/media/smb")"),
       200, R"({"Mounted":true,"MountPoint":"/media/smb"})", {"GetSmbStatus{}"}},
      {"not mounted: every key", "GET", "/systemhand/smb", "", nullptr, 200, R"({"Mounted":false,"MountPoint":""})",
       {"GetSmbStatus{}"}},
      {"mount", "PUT", "/systemhand/smb", "", nullptr, 200, "", {"SmbMount{}"}},
      {"mount refused", "PUT", "/systemhand/smb", "", Refuses(kService + "SmbMount", "no share configured"), 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = no share configured"})", {"SmbMount{}"}},
      {"unmount", "DELETE", "/systemhand/smb", "", nullptr, 200, "", {"SmbUmount{}"}},
      {"unmount refused", "DELETE", "/systemhand/smb", "", Refuses(kService + "SmbUmount", "nothing mounted"), 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = nothing mounted"})", {"SmbUmount{}"}},
      {"the configuration, password as stored", "GET", "/systemhand/smb/configuration", "",
       Replies(kService + "GetSmbConfiguration",
               R"(User: "media" Password: "s3cret\"x" Domain: "HOME" RemotePath: "//nas/music" AutoMount: true)"),
       200, R"({"User":"media","Password":"s3cret\"x","Domain":"HOME","RemotePath":"//nas/music","AutoMount":true})",
       {"GetSmbConfiguration{}"}},
      {"no configuration: every key", "GET", "/systemhand/smb/configuration", "", nullptr, 200,
       R"({"User":"","Password":"","Domain":"","RemotePath":"","AutoMount":false})", {"GetSmbConfiguration{}"}},
      {"configure with only the share", "PUT", "/systemhand/smb/configuration", R"({"RemotePath":"//nas/music"})",
       nullptr, 200, "", {R"(SetSmbConfiguration{RemotePath: "//nas/music"})"}},
      {"configure every field, keys in another case", "PUT", "/systemhand/smb/configuration",
       R"({"user":"media","PASSWORD":"pw","Domain":"HOME","RemotePath":"//nas/music","automount":true})", nullptr, 200,
       "", {R"(SetSmbConfiguration{User: "media" Password: "pw" Domain: "HOME" RemotePath: "//nas/music" AutoMount: true})"}},
      {"configuration refused", "PUT", "/systemhand/smb/configuration", "{}",
       Refuses(kService + "SetSmbConfiguration", "cannot write credentials"), 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = cannot write credentials"})", {"SetSmbConfiguration{}"}},
      {"auto-mount as a text", "PUT", "/systemhand/smb/configuration", R"({"AutoMount":"yes"})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field AutoMount of type bool"})", {}},
      {"no body", "PUT", "/systemhand/smb/configuration", "", nullptr, 400, R"({"status":400,"msg":"EOF"})", {}},
  };
  // The controller under test is chosen by the template argument; the rows themselves know nothing
  // of it.
  RunScriptedRoutes<SystemhandController>("systemhand", "SYSTEMHAND", cases);
}

// Unlike the refusals above, no service answers here at all. Both reading routes are tried, since
// each makes a different call.
TEST(SystemhandAreaTest, AServiceThatIsDownAnswers500) {
  ExpectUnavailable<SystemhandController>("systemhand", "SYSTEMHAND", "GET", "/systemhand/smb");
  ExpectUnavailable<SystemhandController>("systemhand", "SYSTEMHAND", "GET", "/systemhand/smb/configuration");
}

}  // namespace
}  // namespace serpiogate
