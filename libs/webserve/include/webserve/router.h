#pragma once
// The HTTP router: a trie of path segments per method.
//
// Patterns are made of literal segments, ":name" segments that match one non-empty segment, and a
// last "*name" segment that matches the rest of the path (its value starts with the '/'). At each
// position a literal segment is tried first, then a parameter, then a rest-of-path parameter: when
// a branch does not lead to a route, matching goes back and tries the next. So "/dsp/ws/autosend"
// and "/dsp/:section/:channel" live side by side, and "/dsp/ws/CHL001" still reaches the second.
// Matching works on the raw segments; Context::Param decodes the values afterwards.
//
// A request that matches no route of its method, but would with a '/' added or removed at the end,
// is redirected there: 301 for GET, 307 otherwise (the middleware runs first). Any other unmatched
// request, also one whose path has routes of other methods only, goes to the NoRoute handlers.
//
// Routes are registered during start-up only; matching afterwards needs no lock.

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "webserve/context.h"
#include "webserve/handler.h"
#include "webserve/operation.h"

namespace basekit {
class Logger;
}  // namespace basekit

namespace webserve {

struct Route {
  std::string method;
  std::string pattern;
  std::vector<Handler> handlers;  // the group's steps, then the handler
  std::optional<Operation> doc;
};

class Router;

// Routes under a common path prefix, with the steps that run before each of their handlers.
class RouterGroup {
 public:
  // `relative` is joined to this group's path ("/v2" + "/dsp"); the group's steps come first.
  RouterGroup Group(std::string_view relative, std::vector<Handler> handlers = {}) const;
  const std::string& BasePath() const { return base_; }

  // Registers a route; `relative` may be empty for a route on the group's own path. A pattern that
  // conflicts with an earlier one (the same route twice, two parameter names at one position, a
  // rest-of-path parameter that is not last) is a programming error: std::logic_error.
  void Handle(std::string_view method, std::string_view relative, Handler handler, std::optional<Operation> doc = {});
  void GET(std::string_view relative, Handler handler, std::optional<Operation> doc = {}) {
    Handle("GET", relative, std::move(handler), std::move(doc));
  }
  void POST(std::string_view relative, Handler handler, std::optional<Operation> doc = {}) {
    Handle("POST", relative, std::move(handler), std::move(doc));
  }
  void PUT(std::string_view relative, Handler handler, std::optional<Operation> doc = {}) {
    Handle("PUT", relative, std::move(handler), std::move(doc));
  }
  void DELETE(std::string_view relative, Handler handler, std::optional<Operation> doc = {}) {
    Handle("DELETE", relative, std::move(handler), std::move(doc));
  }
  void PATCH(std::string_view relative, Handler handler, std::optional<Operation> doc = {}) {
    Handle("PATCH", relative, std::move(handler), std::move(doc));
  }

 protected:
  RouterGroup(Router* router, std::string base, std::vector<Handler> handlers)
      : router_(router), base_(std::move(base)), handlers_(std::move(handlers)) {}

  Router* router_;
  std::string base_;
  std::vector<Handler> handlers_;
};

// The router with its global middleware: the root group "/".
class Router : public RouterGroup {
 public:
  // In debug mode every route is logged as it is registered.
  explicit Router(basekit::Logger& log, bool debug = false);
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Appends a step that runs for every request, before the route's own steps.
  void Use(Handler step);
  // The handlers of a request that matches no route (after the global steps).
  void NoRoute(Handler handler);

  // Runs one request through the chain. The fallback calls it again with the path changed.
  void Dispatch(Context& c) const;

  // A definition of the API description: a record's JSON schema (as JSON text) under its name.
  void Define(std::string name, std::string schema);
  const std::vector<std::pair<std::string, std::string>>& Definitions() const { return definitions_; }

  // Every route in the order of registration.
  std::vector<const Route*> Routes() const;
  basekit::Logger& Log() const { return log_; }
  bool Debug() const { return debug_; }

  // The route that a method and raw path lead to, and its parameters; for tests and the document
  // check. Trailing-slash redirects and the fallback are not considered.
  const Route* Find(std::string_view method, std::string_view path, std::vector<PathParam>* params = nullptr) const;

 private:
  friend class RouterGroup;
  struct Node;
  void Add(std::string method, std::string pattern, std::vector<Handler> handlers, std::optional<Operation> doc);

  basekit::Logger& log_;
  bool debug_;
  std::vector<Handler> middleware_;
  std::vector<Handler> no_route_;
  std::vector<std::unique_ptr<Route>> routes_;
  std::map<std::string, std::unique_ptr<Node>, std::less<>> trees_;  // by method
  std::vector<std::pair<std::string, std::string>> definitions_;
};

}  // namespace webserve
