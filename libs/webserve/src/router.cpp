/*
 * Keeps one tree of path segments per HTTP method and finds in it the route for a request. Handle
 * on a group puts the group's steps before the handler and passes the joined pattern to Add, which
 * grows the tree and gives the route to routes_. Dispatch asks Find, which walks the tree through
 * Match, and hands the middleware, the route's steps and the path parameters to the Context. The
 * trees hold plain pointers to routes that routes_ owns.
 */
#include "webserve/router.h"

#include <stdexcept>

#include "basekit/format.h"
#include "basekit/logger.h"

namespace webserve {

// One position in a pattern, reached by the segments before it. All three kinds of branch can
// exist at once; route stays null where no pattern ends, as at "/a" when only "/a/b" is
// registered.
struct Router::Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
  std::unique_ptr<Node> param;
  std::string param_name;
  const Route* rest = nullptr;  // a "*name" route ending here
  std::string rest_name;
  const Route* route = nullptr;
};

namespace {

// "/a/b/" gives "a", "b", "": the segments after the leading '/'; "/" gives one empty segment.
std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> segments;
  if (path.starts_with('/')) path.remove_prefix(1);
  for (;;) {
    const auto slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

// "/api/" and "/users" give "/api/users", as do "/api" and "users". A trailing '/' of the relative
// part stays, and an empty relative part returns the base untouched.
std::string JoinPaths(std::string_view base, std::string_view relative) {
  if (relative.empty()) return std::string(base);
  std::string joined(base);
  if (joined.ends_with('/')) joined.pop_back();
  if (!relative.starts_with('/')) joined += '/';
  joined += relative;
  return joined;
}

// Matches segments[at...] below `node`, literal first, then parameter, then rest of path, going
// back when a branch leads nowhere.
template <class Node>
const Route* Match(const Node& node, const std::vector<std::string_view>& segments, std::size_t at,
                   std::string_view path, std::vector<PathParam>& params) {
  if (at == segments.size()) return node.route;
  const std::string_view segment = segments[at];
  // With "/a/b" and "/:x/c" registered, "/a/c" goes down the literal "a", finds no "c" there, and
  // comes back to match with x = "a".
  if (auto literal = node.literals.find(segment); literal != node.literals.end()) {
    if (const Route* route = Match(*literal->second, segments, at + 1, path, params)) return route;
  }
  // An empty segment never fills a parameter, so "/users/" does not match "/users/:id".
  if (node.param && !segment.empty()) {
    params.push_back({node.param_name, std::string(segment)});
    if (const Route* route = Match(*node.param, segments, at + 1, path, params)) return route;
    params.pop_back();
  }
  if (node.rest != nullptr) {
    // The value runs from the '/' before this segment to the end of the path.
    const auto offset = static_cast<std::size_t>(segment.data() - path.data());
    params.push_back({node.rest_name, std::string(path.substr(offset - 1))});
    return node.rest;
  }
  return nullptr;
}

}  // namespace

RouterGroup RouterGroup::Group(std::string_view relative, std::vector<Handler> handlers) const {
  std::vector<Handler> steps = handlers_;
  for (auto& handler : handlers) steps.push_back(std::move(handler));
  return RouterGroup(router_, JoinPaths(base_, relative), std::move(steps));
}

void RouterGroup::Handle(std::string_view method, std::string_view relative, Handler handler,
                         std::optional<Operation> doc) {
  std::vector<Handler> steps = handlers_;
  steps.push_back(std::move(handler));
  router_->Add(std::string(method), JoinPaths(base_, relative), std::move(steps), std::move(doc));
}

// The group base keeps a pointer to this router, and groups made from it copy that pointer, so the
// router must stay at its address while they are used.
Router::Router(basekit::Logger& log, bool debug) : RouterGroup(this, "/", {}), log_(log), debug_(debug) {}

Router::~Router() = default;

// The list is read at dispatch, so a step added after a route was registered applies to that route
// too.
void Router::Use(Handler step) { middleware_.push_back(std::move(step)); }

void Router::NoRoute(Handler handler) { no_route_ = {std::move(handler)}; }

void Router::Define(std::string name, std::string schema) { definitions_.emplace_back(std::move(name), std::move(schema)); }

std::vector<const Route*> Router::Routes() const {
  std::vector<const Route*> routes;
  for (const auto& route : routes_) routes.push_back(route.get());
  return routes;
}

void Router::Add(std::string method, std::string pattern, std::vector<Handler> handlers, std::optional<Operation> doc) {
  if (!pattern.starts_with('/')) throw std::logic_error("path must begin with '/': " + pattern);
  auto route = std::make_unique<Route>(Route{method, pattern, std::move(handlers), std::move(doc)});
  auto& root = trees_[method];
  if (!root) root = std::make_unique<Node>();
  Node* node = root.get();
  // Segments point into the route's own copy of the pattern, which the names keep pointing at.
  const auto segments = Segments(route->pattern);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string_view segment = segments[i];
    if (segment.starts_with(':')) {
      const std::string name(segment.substr(1));
      if (name.empty()) throw std::logic_error("parameter without a name in " + pattern);
      // Routes of one method share the parameter node at a position, and it has one name:
      // "/users/:id" and "/users/:name/posts" cannot both be registered.
      if (!node->param) {
        node->param = std::make_unique<Node>();
        node->param_name = name;
      } else if (node->param_name != name) {
        throw std::logic_error(basekit::Format("':%s' in %s conflicts with the parameter ':%s' of an earlier route", name,
                                               pattern, node->param_name));
      }
      node = node->param.get();
    } else if (segment.starts_with('*')) {
      if (i + 1 != segments.size()) throw std::logic_error("a rest-of-path parameter must end the pattern: " + pattern);
      if (node->rest != nullptr) throw std::logic_error(basekit::Format("%s %s is registered twice", method, pattern));
      node->rest_name = std::string(segment.substr(1));
      if (node->rest_name.empty()) throw std::logic_error("parameter without a name in " + pattern);
      node->rest = route.get();
      // Tells the code after the loop that the route is already stored, as a rest route.
      node = nullptr;
      break;
    } else {
      // A pattern ending in '/' ends in an empty literal, so "/a" and "/a/" are separate routes.
      auto& child = node->literals[std::string(segment)];
      if (!child) child = std::make_unique<Node>();
      node = child.get();
    }
  }
  if (node != nullptr) {
    if (node->route != nullptr) throw std::logic_error(basekit::Format("%s %s is registered twice", method, pattern));
    node->route = route.get();
  }
  if (debug_) log_.Info("route %-6s %-40s --> %d handlers", method, pattern, route->handlers.size() + middleware_.size());
  routes_.push_back(std::move(route));
}

// params is written only on a match; it may be null when the caller just asks whether a route
// exists.
const Route* Router::Find(std::string_view method, std::string_view path, std::vector<PathParam>* params) const {
  const auto tree = trees_.find(method);
  if (tree == trees_.end()) return nullptr;
  std::vector<PathParam> found;
  const Route* route = Match(*tree->second, Segments(path), 0, path, found);
  if (route != nullptr && params != nullptr) *params = std::move(found);
  return route;
}

namespace {

// The same path with its trailing '/' removed, or with one added.
std::string ToggleTrailingSlash(std::string_view path) {
  if (path.size() > 1 && path.ends_with('/')) return std::string(path.substr(0, path.size() - 1));
  return std::string(path) + "/";
}

// A redirect is answered only when its Location fits in a header field the server accepts.
constexpr std::size_t kLocationLimit = 8 * 1024;

void Redirect(Context& c) {
  std::string location = ToggleTrailingSlash(c.Path());
  if (!c.RawQuery().empty()) location += "?" + c.RawQuery();
  if (location.size() > kLocationLimit) {
    c.Data(400, "text/plain; charset=utf-8", "400 Bad Request");
    c.Abort();
    return;
  }
  c.SetHeader("Location", std::move(location));
  // A client may turn a redirected POST into a GET after a 301; 307 makes it repeat the method and
  // body.
  c.AbortWithStatus(c.Method() == "GET" ? 301 : 307);
}

const Handler kRedirect = Redirect;

}  // namespace

void Router::Dispatch(Context& c) const {
  std::vector<PathParam> params;
  if (const Route* route = Find(c.Method(), c.Path(), &params)) {
    c.Run(middleware_, route->handlers, route->pattern, std::move(params));
    return;
  }
  // An exact match has failed, so the other spelling is tried: "/a/" redirects to a registered
  // "/a", and the reverse. "/" is left out because toggling it would give "//".
  if (c.Path() != "/" && c.Method() != "CONNECT" && Find(c.Method(), ToggleTrailingSlash(c.Path())) != nullptr) {
    c.Run(middleware_, std::span<const Handler>(&kRedirect, 1), {}, {});
    return;
  }
  c.Run(middleware_, no_route_, {}, {});
}

}  // namespace webserve
