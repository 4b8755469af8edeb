#pragma once
// Short forms for the API description of every area's routes, and the one answer rule they share:
// a failed call is a 500, else the reply.

#include <string>
#include <utility>
#include <vector>

#include "basekit/error.h"
#include "frame/answers.h"
#include "frame/web.h"
#include "webserve/operation.h"

namespace serpiogate::route_docs {

inline const ResponseDoc kEmpty{200, "OK"};
inline const ResponseDoc kBad{400, "Bad Request", "errors.Error"};
inline const ResponseDoc kFailed{500, "Internal Server Error", "errors.Error"};

inline ParamDoc Path(std::string name, std::string description, std::string type = "string") {
  return {.name = std::move(name), .in = "path", .type = std::move(type), .description = std::move(description)};
}

inline ParamDoc Query(std::string name, std::string description) {
  return {.name = std::move(name), .in = "query", .type = "string", .description = std::move(description)};
}

// A reader: 200 with the record `schema`, 400 when `parsed` (a path value that may not parse), 500.
inline Operation Get(std::string summary, std::vector<ParamDoc> params, std::string schema, bool parsed = false) {
  Operation operation{.summary = std::move(summary), .params = std::move(params),
                      .responses = {{200, "OK", std::move(schema)}}, .produces = {"application/json"}};
  if (parsed) operation.responses.push_back(kBad);
  operation.responses.push_back(kFailed);
  return operation;
}

// A writer: an empty 200, 400 when `parsed`, 500.
inline Operation Put(std::string summary, std::vector<ParamDoc> params, bool parsed = false) {
  Operation operation{.summary = std::move(summary), .params = std::move(params), .responses = {kEmpty}};
  if (parsed) operation.responses.push_back(kBad);
  operation.responses.push_back(kFailed);
  return operation;
}

// The operation with a JSON body of the record `schema` (which may not decode: 400).
inline Operation WithBody(Operation operation, std::string schema) {
  operation.params.insert(operation.params.begin(),
                          ParamDoc{.name = "body", .in = "body", .schema = std::move(schema), .required = true});
  operation.consumes = {"application/json"};
  bool has_bad = false;
  for (const auto& response : operation.responses) has_bad = has_bad || response.status == 400;
  if (!has_bad) operation.responses.insert(operation.responses.begin() + 1, kBad);
  return operation;
}

// A websocket relay or command route: the upgrade (101), then one text frame per message, as
// `example` (JSON text) shows one.
inline Operation Websocket(std::string summary, std::string description, std::string example) {
  return {.summary = std::move(summary) + " (websocket)", .description = std::move(description),
          .responses = {{101, "Switching Protocols: then one text frame per message", "", std::move(example)}}};
}

// The operation with a longer description beside its summary.
inline Operation Describe(Operation operation, std::string description) {
  operation.description = std::move(description);
  return operation;
}

// The operation marked as a long call: its answer waits until the daemon has done the work.
inline Operation Long(Operation operation) {
  operation.long_call = true;
  return operation;
}

// 500 with the failure's text, else 200 with the record (or empty for a Result<void>).
template <class T>
void Answer(Context& c, const basekit::Result<T>& result) {
  if (!result) return InternalError(c, result.error());
  Reply(c, *result);
}

inline void Answer(Context& c, const basekit::Result<void>& result) {
  if (!result) return InternalError(c, result.error());
  Ok(c);
}

}  // namespace serpiogate::route_docs
