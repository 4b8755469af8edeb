/*
 * Builds the Swagger 2.0 document from the router's routes and definitions, and checks such a
 * document against the same router. ReadDoc turns each documented, visible route into an operation
 * and adds the definitions; CheckDoc compares routes and operations in both directions, then looks
 * at definitions and references. Text that is not valid JSON does not stop ReadDoc, which stores
 * it as a string for CheckDoc to report. Both sides identify an operation by DocPath and the
 * lower-case method, so that key must change in both together.
 */
#include "frame/docs.h"

#include <google/protobuf/descriptor.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <map>
#include <set>

#include "basekit/format.h"
#include "basekit/text.h"
#include "frame/web.h"
#include "webserve/router.h"

namespace serpiogate {
namespace {

using nlohmann::ordered_json;

std::string Ref(const std::string& name) { return "#/definitions/" + name; }

// The leading slash makes the first segment empty, so the area's key is at index 1: "/dsp/scheme"
// splits into "", "dsp" and "scheme".
std::string DefaultTag(const std::string& pattern) {
  auto segments = basekit::Split(pattern, "/");
  // "/v2/dsp/bypass" belongs to "dsp", like "/dsp/scheme".
  std::size_t at = 1;
  // The size test keeps a bare "/v2" at index 1, where "v2" itself becomes the tag.
  if (segments.size() > 2 && segments[1] == "v2") at = 2;
  return at < segments.size() ? segments[at] : std::string();
}

std::vector<std::string> PathParameters(const std::string& pattern) {
  std::vector<std::string> names;
  for (const auto& segment : basekit::Split(pattern, "/")) {
    if (segment.starts_with(':') || segment.starts_with('*')) names.push_back(segment.substr(1));
  }
  return names;
}

ordered_json Parameter(const ParamDoc& param) {
  ordered_json out;
  if (!param.description.empty()) out["description"] = param.description;
  out["name"] = param.name;
  out["in"] = param.in;
  // A body parameter is described by a schema reference instead of a type, hence the early return.
  if (param.in == "body") {
    out["required"] = param.required;
    out["schema"] = {{"$ref", Ref(param.schema)}};
    return out;
  }
  // Swagger demands that path parameters be required, so the route's own flag is ignored for them.
  out["required"] = param.in == "path" ? true : param.required;
  out["type"] = param.type.empty() ? "string" : param.type;
  if (param.type == "array") out["items"] = {{"type", param.items.empty() ? "string" : param.items}};
  return out;
}

// Dereferences route.doc, so it may be called only for a route that has one; ReadDoc filters out
// the others.
ordered_json OperationJson(const Route& route) {
  const Operation& doc = *route.doc;
  ordered_json out;
  if (!doc.description.empty()) out["description"] = doc.description;
  if (!doc.consumes.empty()) out["consumes"] = doc.consumes;
  if (!doc.produces.empty()) out["produces"] = doc.produces;
  out["tags"] = {doc.tag.empty() ? DefaultTag(route.pattern) : doc.tag};
  out["summary"] = doc.long_call ? doc.summary + " (long call)" : doc.summary;
  if (doc.long_call) out["x-long-call"] = true;
  ordered_json parameters = ordered_json::array();
  std::set<std::string> described;
  for (const auto& param : doc.params) {
    parameters.push_back(Parameter(param));
    // Only path parameters count here: a query parameter with the same name must not hide the one
    // in the pattern.
    if (param.in == "path") described.insert(param.name);
  }
  // Every path parameter is in the document, as a text unless the route says more.
  for (const auto& name : PathParameters(route.pattern)) {
    if (!described.contains(name)) parameters.push_back(Parameter({.name = name, .in = "path", .type = "string"}));
  }
  if (!parameters.empty()) out["parameters"] = parameters;
  ordered_json responses = ordered_json::object();
  for (const auto& response : doc.responses) {
    ordered_json answer{{"description", response.description.empty() ? std::string("OK") : response.description}};
    if (!response.schema.empty()) answer["schema"] = {{"$ref", Ref(response.schema)}};
    if (!response.example.empty()) {
      // An example that is not JSON stays visible as a text, which CheckDoc reports.
      auto parsed = ordered_json::parse(response.example, nullptr, false);
      answer["examples"] = {{"application/json", parsed.is_discarded() ? ordered_json(response.example) : parsed}};
    }
    // Keyed by status, so a later response with the same status replaces the earlier one.
    responses[std::to_string(response.status)] = answer;
  }
  // Swagger requires at least one response per operation.
  if (responses.empty()) responses["200"] = {{"description", "OK"}};
  out["responses"] = responses;
  return out;
}

// The whole segment must match: "/dsp/ws" counts, "/dsp/wsx" does not.
bool IsWebsocket(const std::string& pattern) {
  for (const auto& segment : basekit::Split(pattern, "/")) {
    if (segment == "ws") return true;
  }
  return false;
}

// "data." and a record name, the error body, or a message of a contract under its package.
bool WellNamed(const std::string& name) {
  if (name == "errors.Error") return true;
  if (name.starts_with("data.")) {
    // Skips the five characters of "data.": "data.BooleanDto" passes, while "data.booleanDto" and
    // "data.Boolean_Dto" fail.
    const std::string record = name.substr(5);
    return !record.empty() && std::isupper(static_cast<unsigned char>(record[0])) &&
           record.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos;
  }
  // The generated pool knows the messages linked into this program, by full name including the
  // package.
  return google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(name) != nullptr;
}

void DefinitionProblems(const Router& router, std::vector<std::string>& problems) {
  std::map<std::string, std::string> first;
  std::set<std::string> reported;
  // Works on the router's list because a name can occur there more than once, whereas the document
  // keeps one schema per name.
  for (const auto& [name, schema] : router.Definitions()) {
    if (!WellNamed(name) && reported.insert(name).second) {
      problems.push_back("definition " + name + " is named neither data.*, errors.Error nor after a contract message");
    }
    const auto [at, added] = first.emplace(name, schema);
    // Comparing parsed values lets two schemas differ in whitespace or key order and still count
    // as the same.
    const bool same = added || nlohmann::json::parse(at->second, nullptr, false) == nlohmann::json::parse(schema, nullptr, false);
    // The " twice" suffix gives this problem its own entry in reported, so a badly named
    // definition can still be reported for differing schemas, each once.
    if (!same && reported.insert(name + " twice").second) problems.push_back("definition " + name + " is defined twice, differently");
  }
}

void RouteExampleProblems(const Route& route, std::vector<std::string>& problems) {
  bool has_example = false;
  for (const auto& response : route.doc->responses) {
    if (response.example.empty()) continue;
    has_example = true;
    // Tests the route's own text, because in the document a broken example has already become a
    // valid JSON string.
    if (nlohmann::json::parse(response.example, nullptr, false).is_discarded()) {
      problems.push_back(basekit::Format("the example of %s %s is not JSON", route.method, route.pattern));
    }
  }
  if (IsWebsocket(route.pattern) && !has_example) {
    problems.push_back(basekit::Format("websocket route %s %s has no example message", route.method, route.pattern));
  }
}

// Walks objects and arrays to any depth; the set reduces repeated references to one entry each.
void CollectRefs(const nlohmann::json& value, std::set<std::string>& refs) {
  if (value.is_object()) {
    for (const auto& [key, inner] : value.items()) {
      if (key == "$ref" && inner.is_string()) refs.insert(inner.get<std::string>());
      CollectRefs(inner, refs);
    }
  } else if (value.is_array()) {
    for (const auto& inner : value) CollectRefs(inner, refs);
  }
}

void RefProblems(const nlohmann::json& doc, std::vector<std::string>& problems) {
  std::set<std::string> refs;
  CollectRefs(doc, refs);
  const auto definitions = doc.find("definitions");
  for (const auto& ref : refs) {
    const std::string prefix = "#/definitions/";
    // "#/definitions/errors.Error" looks up "errors.Error"; a reference without this prefix counts
    // as undefined. The check against end() must precede the use of the iterator.
    const bool defined = ref.starts_with(prefix) && definitions != doc.end() && definitions->contains(ref.substr(prefix.size()));
    if (!defined) problems.push_back("the document refers to " + ref + ", which it does not define");
  }
}

}  // namespace

SwaggerInfo GatewaySwaggerInfo() {
  // The empty Host makes ReadDoc leave out the "host" key.
  return {.Version = "1.1.3", .Host = "", .BasePath = "/", .Title = "Serpio", .Description = "REST API for Vantrel products"};
}

std::string DocPath(const std::string& pattern) {
  auto segments = basekit::Split(pattern, "/");
  for (auto& segment : segments) {
    if (segment.starts_with(':') || segment.starts_with('*')) segment = "{" + segment.substr(1) + "}";
  }
  return basekit::Join(segments, "/");
}

std::string ReadDoc(const Router& router, const SwaggerInfo& info) {
  ordered_json doc;
  doc["swagger"] = "2.0";
  doc["info"] = {{"description", info.Description},
                 {"title", info.Title},
                 {"contact", ordered_json::object()},
                 {"version", info.Version}};
  if (!info.Host.empty()) doc["host"] = info.Host;
  doc["basePath"] = info.BasePath;
  ordered_json paths = ordered_json::object();
  for (const Route* route : router.Routes()) {
    // A route without documentation is left out here but not skipped by CheckDoc, which therefore
    // reports it.
    if (!route->doc || route->doc->hidden) continue;
    // Routes that share a path gather under one key, one entry per method, so GET and PUT on the
    // same path do not overwrite each other.
    paths[DocPath(route->pattern)][basekit::ToLower(route->method)] = OperationJson(*route);
  }
  doc["paths"] = paths;
  ordered_json definitions = ordered_json::object();
  // Set before the loop, so a router definition with this name replaces it.
  definitions["errors.Error"] = {
      {"type", "object"},
      {"properties", {{"msg", {{"type", "string"}}}, {"status", {{"type", "integer"}}}}}};
  for (const auto& [name, schema] : router.Definitions()) {
    // With exceptions turned off, a failed parse returns a discarded value instead of throwing.
    auto parsed = ordered_json::parse(schema, nullptr, false);
    // A schema that is not JSON stays visible as a text, which CheckDoc reports.
    definitions[name] = parsed.is_discarded() ? ordered_json("not JSON: " + schema) : std::move(parsed);
  }
  doc["definitions"] = definitions;
  return doc.dump();
}

// Expects the parsed form of what ReadDoc produces; an empty result means no problem was found.
std::vector<std::string> CheckDoc(const Router& router, const nlohmann::json& doc) {
  std::vector<std::string> problems;
  std::set<std::pair<std::string, std::string>> routes;  // (lower-case method, document path)
  for (const Route* route : router.Routes()) {
    // Hidden routes stay out of the routes set too, so an operation the document has for one is
    // reported below as naming no route.
    if (route->doc && route->doc->hidden) continue;
    const auto key = std::make_pair(basekit::ToLower(route->method), DocPath(route->pattern));
    routes.insert(key);
    const auto paths = doc.find("paths");
    // The order matters: operator[] on a const JSON object is undefined for a missing key, so
    // contains must come first.
    const bool found = paths != doc.end() && paths->contains(key.second) && (*paths)[key.second].contains(key.first);
    if (!found) problems.push_back(basekit::Format("route %s %s has no operation in the document", route->method, route->pattern));
    if (route->doc) RouteExampleProblems(*route, problems);
  }
  if (const auto paths = doc.find("paths"); paths != doc.end()) {
    for (const auto& [path, operations] : paths->items()) {
      for (const auto& [method, operation] : operations.items()) {
        if (!routes.contains({method, path})) {
          problems.push_back(basekit::Format("the document's %s %s names no route", basekit::ToUpper(method), path));
        }
      }
    }
  }
  if (const auto definitions = doc.find("definitions"); definitions != doc.end()) {
    for (const auto& [name, schema] : definitions->items()) {
      // Catches the string that ReadDoc stores in place of an unparsable schema.
      if (schema.is_discarded() || !schema.is_object()) problems.push_back("definition " + name + " is not a JSON schema");
    }
  }
  DefinitionProblems(router, problems);
  RefProblems(doc, problems);
  return problems;
}

}  // namespace serpiogate
