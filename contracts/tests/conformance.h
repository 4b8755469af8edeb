#pragma once
// Checks generated descriptors against a table of what each schema must hold, so that a wire name,
// a field number or a type that drifts from what peers speak fails a test with a message naming it.

#include <string>
#include <string_view>
#include <vector>

namespace conformance {

struct Method {
  std::string_view name;
  std::string_view input;   // full message name, e.g. "serverProtoFiles.EmptyRequest"
  std::string_view output;
  bool client_streaming = false;
  bool server_streaming = false;
};

struct Service {
  std::string_view full_name;  // e.g. "serverProtoFiles.DspFunctions"
  std::vector<Method> methods;  // in service order
};

// type: a scalar name as in a .proto file ("string", "int32", "bool", "bytes", "double", ...),
// or the full name of a message or enum ("serverProtoFiles.GenericResponse").
struct Field {
  std::string_view name;
  int number;
  std::string_view type;
  bool repeated = false;
};

struct Message {
  std::string_view full_name;  // nested messages as "pkg.Outer.Inner"
  std::vector<Field> fields;   // in declaration order
};

struct EnumValue {
  std::string_view name;
  int number;
};

struct Enum {
  std::string_view full_name;  // nested enums as "pkg.Outer.Kind"
  std::vector<EnumValue> values;
};

// One schema file: everything it declares must be listed, nothing more and nothing less.
struct Schema {
  std::string_view file;     // "service.proto"
  std::string_view package;  // "serverProtoFiles"
  std::vector<Service> services;
  std::vector<Message> messages;
  std::vector<Enum> enums;
};

// Every mismatch between the generated descriptor of schema.file and the table, one line each;
// empty when they agree.
std::vector<std::string> Check(const Schema& schema);

}  // namespace conformance
