#pragma once
// The API description of one route, kept beside its registration so that the document served as
// "doc.json" is made from the routes themselves and cannot drift from them.

#include <string>
#include <vector>

namespace webserve {

// One parameter of an operation.
struct ParamDoc {
  std::string name = {};
  std::string in = {};      // "path", "query", "body", "formData" or "header"
  std::string type = {};    // "string", "integer", "number", "boolean", "array", "file"; none for "body"
  std::string schema = {};  // for "body": the name of a definition ("data.BooleanDto")
  std::string description = {};
  bool required = false;
  std::string items = {};   // for "array": the type of the elements
};

// One answer of an operation.
struct ResponseDoc {
  int status = 200;
  std::string description = {};
  std::string schema = {};  // the name of a definition, or empty for an answer without body
  std::string example = {};  // JSON text of an example body (a websocket's message), or empty
};

struct Operation {
  std::string summary = {};
  std::string description = {};
  std::vector<ParamDoc> params = {};  // path parameters not listed here are described as texts
  std::vector<ResponseDoc> responses = {};
  std::vector<std::string> consumes = {};
  std::vector<std::string> produces = {};
  std::string tag = {};   // empty: the area key, the first path segment after "/v2"
  bool hidden = false;    // a route of the frame itself, left out of the document
  bool long_call = false; // the answer waits for work that can take seconds or longer
};

}  // namespace webserve
