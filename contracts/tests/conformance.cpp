/*
 * Compares a table of expected services, messages and enums with the protobuf descriptors linked
 * into the program and returns one line of text per difference, so an empty result means a match.
 * Check finds the schema file, passes each table entry to the function for its kind, and then goes
 * the other way to report what the file declares but the table does not list. All findings go into
 * one shared list and a mismatch does not stop the rest; a missing item ends only its own
 * comparison.
 */
#include "conformance.h"

#include <google/protobuf/descriptor.h>

#include <set>

namespace conformance {
namespace {

namespace pb = google::protobuf;

// For messages and enums the descriptor's own type_name() would say just "message" or "enum", so
// the full name is used to tell them apart. Scalars keep their keyword, such as "int32".
std::string TypeName(const pb::FieldDescriptor& field) {
  if (field.message_type()) return field.message_type()->full_name();
  if (field.enum_type()) return field.enum_type()->full_name();
  return field.type_name();
}

// Goes down through nested messages at any depth, adding each one's enums on the way. A map field
// counts as well, since protobuf declares a nested entry message for it.
void CollectMessages(const pb::Descriptor& message, std::set<std::string>& messages,
                     std::set<std::string>& enums) {
  messages.insert(message.full_name());
  for (int i = 0; i < message.nested_type_count(); ++i)
    CollectMessages(*message.nested_type(i), messages, enums);
  for (int i = 0; i < message.enum_type_count(); ++i) enums.insert(message.enum_type(i)->full_name());
}

void CheckService(const pb::FileDescriptor& file, const Service& want,
                  std::vector<std::string>& out) {
  const pb::ServiceDescriptor* service = nullptr;
  // Searched in this file and not in the whole pool, so a service declared in another file is
  // reported as missing.
  for (int i = 0; i < file.service_count(); ++i)
    if (file.service(i)->full_name() == want.full_name) service = file.service(i);
  if (!service) {
    out.push_back("service " + std::string(want.full_name) + " is missing");
    return;
  }
  const std::string where = "service " + service->full_name();
  // The loop below covers only the listed methods, so an extra one at the end shows up here alone:
  // with two listed and three declared, this line is the only finding.
  if (service->method_count() != static_cast<int>(want.methods.size()))
    out.push_back(where + " has " + std::to_string(service->method_count()) + " methods, want " +
                  std::to_string(want.methods.size()));
  for (size_t i = 0; i < want.methods.size(); ++i) {
    const Method& m = want.methods[i];
    const std::string name = where + " method " + std::string(m.name);
    // Has to come before the descriptor is fetched, because method() must not be given an index
    // past the end.
    if (i >= static_cast<size_t>(service->method_count())) {
      out.push_back(name + " is missing");
      continue;
    }
    const pb::MethodDescriptor& got = *service->method(static_cast<int>(i));
    // Methods are matched by position, so a changed order is a finding. The rest is skipped then,
    // as it would compare the types of two different methods.
    if (got.name() != m.name) {
      out.push_back(name + ": position " + std::to_string(i) + " holds " + got.name());
      continue;
    }
    if (got.input_type()->full_name() != m.input)
      out.push_back(name + ": request " + got.input_type()->full_name() + ", want " +
                    std::string(m.input));
    if (got.output_type()->full_name() != m.output)
      out.push_back(name + ": reply " + got.output_type()->full_name() + ", want " +
                    std::string(m.output));
    if (got.client_streaming() != m.client_streaming)
      out.push_back(name + ": client streaming differs");
    if (got.server_streaming() != m.server_streaming)
      out.push_back(name + ": server streaming differs");
  }
}

void CheckMessage(const pb::DescriptorPool& pool, const Message& want,
                  std::vector<std::string>& out) {
  // Looked up in the whole pool, so a listed message may also come from another linked file,
  // unlike a service.
  const pb::Descriptor* message = pool.FindMessageTypeByName(std::string(want.full_name));
  const std::string where = "message " + std::string(want.full_name);
  if (!message) {
    out.push_back(where + " is missing");
    return;
  }
  if (message->field_count() != static_cast<int>(want.fields.size()))
    out.push_back(where + " has " + std::to_string(message->field_count()) + " fields, want " +
                  std::to_string(want.fields.size()));
  for (size_t i = 0; i < want.fields.size(); ++i) {
    const Field& f = want.fields[i];
    const std::string name = where + " field " + std::string(f.name);
    // Fields are matched by name, not by position, so one that has moved is still compared with
    // its own number and type.
    const pb::FieldDescriptor* got = message->FindFieldByName(std::string(f.name));
    if (!got) {
      out.push_back(name + " is missing");
      continue;
    }
    // The index is the zero-based place in the declaration, while the number below is the tag used
    // on the wire; either can change without the other.
    if (got->index() != static_cast<int>(i))
      out.push_back(name + ": declared at position " + std::to_string(got->index()) + ", want " +
                    std::to_string(i));
    if (got->number() != f.number)
      out.push_back(name + ": number " + std::to_string(got->number()) + ", want " +
                    std::to_string(f.number));
    if (TypeName(*got) != f.type)
      out.push_back(name + ": type " + TypeName(*got) + ", want " + std::string(f.type));
    if (got->is_repeated() != f.repeated)
      out.push_back(name + (f.repeated ? " should be repeated" : " should not be repeated"));
    if (got->has_optional_keyword()) out.push_back(name + " should not be optional");
    // protobuf puts an optional proto3 field into a synthetic oneof. This accessor leaves that
    // out, so such a field gives the optional finding only.
    if (got->real_containing_oneof()) out.push_back(name + " should not be in a oneof");
  }
}

void CheckEnum(const pb::DescriptorPool& pool, const Enum& want, std::vector<std::string>& out) {
  const pb::EnumDescriptor* e = pool.FindEnumTypeByName(std::string(want.full_name));
  const std::string where = "enum " + std::string(want.full_name);
  if (!e) {
    out.push_back(where + " is missing");
    return;
  }
  if (e->value_count() != static_cast<int>(want.values.size()))
    out.push_back(where + " has " + std::to_string(e->value_count()) + " values, want " +
                  std::to_string(want.values.size()));
  // Stops at the shorter of the two lists, because value() must not be given an index past the
  // end; the difference in length is already reported above.
  for (size_t i = 0; i < want.values.size() && i < static_cast<size_t>(e->value_count()); ++i) {
    const pb::EnumValueDescriptor& got = *e->value(static_cast<int>(i));
    // Name and number are compared at the same position, so two swapped values give two findings
    // even if both numbers are right.
    if (got.name() != want.values[i].name || got.number() != want.values[i].number)
      out.push_back(where + " value " + std::to_string(i) + " is " + got.name() + " = " +
                    std::to_string(got.number()) + ", want " + std::string(want.values[i].name) +
                    " = " + std::to_string(want.values[i].number));
  }
}

}  // namespace

std::vector<std::string> Check(const Schema& schema) {
  std::vector<std::string> out;
  // The generated pool knows the files whose generated code is linked into this program, so
  // nothing is read from disk.
  const pb::DescriptorPool& pool = *pb::DescriptorPool::generated_pool();
  const pb::FileDescriptor* file = pool.FindFileByName(std::string(schema.file));
  // The one early return: without the file there is nothing to compare, and every entry would only
  // repeat the same cause.
  if (!file) return {"schema file " + std::string(schema.file) + " is not linked"};
  if (file->package() != schema.package)
    out.push_back("package " + file->package() + ", want " + std::string(schema.package));
  if (file->syntax() != pb::FileDescriptor::SYNTAX_PROTO3) out.push_back("syntax is not proto3");

  // Remembers the names in the table, so that the loop over the file can find services that were
  // added without being listed.
  std::set<std::string> listed_services;
  for (const Service& s : schema.services) {
    listed_services.insert(std::string(s.full_name));
    CheckService(*file, s, out);
  }
  for (int i = 0; i < file->service_count(); ++i)
    if (!listed_services.contains(file->service(i)->full_name()))
      out.push_back("service " + file->service(i)->full_name() + " is not in the table");

  std::set<std::string> listed_messages, listed_enums;
  for (const Message& m : schema.messages) {
    listed_messages.insert(std::string(m.full_name));
    CheckMessage(pool, m, out);
  }
  for (const Enum& e : schema.enums) {
    listed_enums.insert(std::string(e.full_name));
    CheckEnum(pool, e, out);
  }
  // Only what this file declares is collected, so a listed message from another file causes no
  // finding here.
  std::set<std::string> declared_messages, declared_enums;
  for (int i = 0; i < file->message_type_count(); ++i)
    CollectMessages(*file->message_type(i), declared_messages, declared_enums);
  for (int i = 0; i < file->enum_type_count(); ++i)
    declared_enums.insert(file->enum_type(i)->full_name());
  // The sets are sorted, so these findings come in alphabetical order whatever the order of
  // declaration.
  for (const auto& name : declared_messages)
    if (!listed_messages.contains(name)) out.push_back("message " + name + " is not in the table");
  for (const auto& name : declared_enums)
    if (!listed_enums.contains(name)) out.push_back("enum " + name + " is not in the table");
  return out;
}

}  // namespace conformance
