#pragma once
// The API description document (Swagger 2.0), made from the router's routes: each route's
// Operation, registered beside it, and the definitions the areas register with Router::Define.

#include "frame/web.h"
#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace serpiogate {

// The values of the document's info block, host and base path; empty until the API description
// page is switched on.
struct SwaggerInfo {
  std::string Version;
  std::string Host;
  std::string BasePath;
  std::string Title;
  std::string Description;
};

// The values the gateway serves with the `swagger` option.
SwaggerInfo GatewaySwaggerInfo();

// The document as JSON text. An empty host is left out (an empty one is not a valid host).
std::string ReadDoc(const Router& router, const SwaggerInfo& info);

// "/dsp/:section/*rest" in the document's form "/dsp/{section}/{rest}".
std::string DocPath(const std::string& pattern);

// What keeps the document and the routes apart, and what breaks its conventions: routes that have
// no operation in `doc`, operations in `doc` that name no route, definitions that are not valid JSON
// schemas, a name defined twice with two schemas, a definition named otherwise than "data.<Record>",
// "errors.Error" or "<package>.<Message>" of a contract, a reference to no definition, a websocket
// route ("/ws/" in its path) without an example message, an example that is not JSON. Empty when
// all is well. Routes marked hidden (the frame's own) are left out.
std::vector<std::string> CheckDoc(const Router& router, const nlohmann::json& doc);

}  // namespace serpiogate
