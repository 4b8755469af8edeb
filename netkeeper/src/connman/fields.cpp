/*
 * Converts D-Bus property dictionaries to protobuf records and back by reflection, with one table
 * that says which key belongs to which field number. DictToStruct runs Fill, which calls SetField
 * for each known key, and SetField calls Fill again for a nested dictionary. StructToDict walks
 * the table instead and calls itself for nested records. The first value that does not fit ends a
 * conversion with an error.
 */
#include "src/connman/fields.h"

#include <google/protobuf/descriptor.h>

#include <cctype>
#include <map>
#include <memory>

#include "basekit/format.h"
#include "netservices.pb.h"
#include "technology.pb.h"

namespace netkeeperd::connman {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using dbuskit::Value;

// Each record's fields in declaration order: the name a dictionary key must give, and the field's
// number in the generated message.
struct Field {
  const char* name;
  int number;
};

// Built once, at the first call, and keyed by the full protobuf name. A field that is not listed
// here is unknown in both directions. Each number must exist in the generated message, because
// StructToDict uses the descriptor it finds without a check.
const std::map<std::string, std::vector<Field>>& Table() {
  static const std::map<std::string, std::vector<Field>> table = {
      {"netkeeper.Technology",
       {{"Connected", 1}, {"Name", 2}, {"Powered", 3}, {"Tethering", 4}, {"TetheringPassphrase", 5},
        {"TetheringIdentifier", 6}, {"Type", 7}, {"Ipv4Forwarding", 8}, {"Rx", 9}, {"Tx", 10}, {"HardwareAddr", 11}}},
      {"netkeeper.Service",
       {{"Name", 1}, {"Type", 2}, {"State", 3}, {"Error", 4}, {"Security", 5}, {"Strength", 6}, {"Favorite", 7},
        {"AutoConnect", 8}, {"Immutable", 9}, {"Roaming", 10}, {"Ethernet", 11}, {"IPv4", 12},
        {"IPv4Configuration", 13}, {"IPv6", 14}, {"IPv6Configuration", 15}, {"Proxy", 16}, {"ProxyConfiguration", 17},
        {"Provider", 18}, {"Domains", 19}, {"DomainsConfiguration", 20}, {"Nameservers", 21},
        {"NameserversConfiguration", 22}, {"Timeservers", 23}, {"TimeserversConfiguration", 24}, {"MDNS", 25},
        {"MDNSConfiguration", 26}, {"Id", 27}}},
      {"netkeeper.EthConfig", {{"Method", 1}, {"Interface", 2}, {"Address", 3}, {"MTU", 4}}},
      {"netkeeper.IPv4Config", {{"Method", 1}, {"Address", 2}, {"Netmask", 3}, {"Gateway", 4}}},
      {"netkeeper.IPv6Config", {{"Method", 1}, {"Address", 2}, {"PrefixLength", 3}, {"Gateway", 4}, {"Privacy", 5}}},
      {"netkeeper.ProxyConfig", {{"Method", 1}, {"URL", 2}, {"Servers", 3}, {"Excludes", 4}}},
      {"netkeeper.Provider", {{"Host", 1}, {"Domain", 2}, {"Name", 3}, {"Type", 4}}},
  };
  return table;
}

// Null for a record type without an entry. The pointer stays valid, as the table is static and
// never changes.
const std::vector<Field>* FieldsOf(const Message& record) {
  const auto found = Table().find(record.GetDescriptor()->full_name());
  return found == Table().end() ? nullptr : &found->second;
}

// Compares exactly, case included, so keys go through NormalizeKey first. An unknown record and an
// unknown name both give null.
const FieldDescriptor* Find(const Message& record, const std::string& name) {
  const auto* fields = FieldsOf(record);
  if (fields == nullptr) return nullptr;
  for (const auto& field : *fields) {
    if (name == field.name) return record.GetDescriptor()->FindFieldByNumber(field.number);
  }
  return nullptr;
}

// The field's type as error texts show it: a repeated string is "[]string", and a nested record
// gives its short name, such as "IPv4Config".
std::string TypeNameOf(const FieldDescriptor& field) {
  std::string name;
  switch (field.cpp_type()) {
    case FieldDescriptor::CPPTYPE_BOOL: name = "bool"; break;
    case FieldDescriptor::CPPTYPE_STRING: name = "string"; break;
    case FieldDescriptor::CPPTYPE_UINT32: name = "uint32"; break;
    case FieldDescriptor::CPPTYPE_INT32: name = "int32"; break;
    case FieldDescriptor::CPPTYPE_MESSAGE: name = field.message_type()->name(); break;
    default: name = field.cpp_type_name(); break;
  }
  return field.is_repeated() ? "[]" + name : name;
}

// Tests for the D-Bus codes of integers and doubles. The boolean 'b' is not among them, so a
// boolean is refused for a numeric field.
bool IsNumber(char type) {
  return type == 'y' || type == 'n' || type == 'q' || type == 'i' || type == 'u' || type == 'x' || type == 't' ||
         type == 'd';
}

// The number as a cast to a 64-bit integer would give it.
int64_t NumberOf(const Value& value) {
  // Each case reads the value as the very type its code stands for, which is what makes the
  // dereference valid.
  switch (value.Type()) {
    case 'y': return *value.Get<uint8_t>();
    case 'n': return *value.Get<int16_t>();
    case 'q': return *value.Get<uint16_t>();
    case 'i': return *value.Get<int32_t>();
    case 'u': return *value.Get<uint32_t>();
    case 'x': return *value.Get<int64_t>();
    // Values above the signed 64-bit maximum come out negative.
    case 't': return static_cast<int64_t>(*value.Get<uint64_t>());
    // The fraction is cut off towards zero: 3.9 gives 3 and -3.9 gives -3.
    case 'd': return static_cast<int64_t>(*value.Get<double>());
    default: return 0;
  }
}

basekit::Error Mismatch(const Value& value, const FieldDescriptor& field) {
  return basekit::Error(basekit::Format("value type (%v) does not match field type (%s) : %v", value.TypeName(),
                                        TypeNameOf(field), dbuskit::ToText(value)));
}

// Declared ahead because SetField and Fill call each other.
basekit::Result<void> Fill(const Value& dictionary, Message& record, basekit::Logger* log);

}  // namespace

// Drops the dots and raises the first letter, to match the table's names: "mDNS.Configuration"
// becomes "MDNSConfiguration". The other letters stay as they are, so "ipv4" becomes "Ipv4" and
// does not match "IPv4".
std::string NormalizeKey(std::string_view key) {
  std::string name;
  for (char c : key) {
    if (c != '.') name += c;
  }
  // toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

// Picks a path by the shape of the value: dictionary, list or single value. The types are checked
// before anything is written, so on an error the field keeps what it held.
basekit::Result<void> SetField(Message& record, std::string_view key, const Value& raw) {
  const std::string name = NormalizeKey(key);
  const FieldDescriptor* field = name.empty() ? nullptr : Find(record, name);
  if (field == nullptr) return basekit::Fail(basekit::Format("no such field %s in structure", name));
  // Values in a property dictionary come wrapped in variants; the checks below need the type
  // inside.
  const Value& value = raw.Unwrapped();
  const auto* reflection = record.GetReflection();

  if (value.IsDict()) {
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE || field->is_repeated()) {
      return std::unexpected(Mismatch(value, *field));
    }
    // Filled apart and copied only when complete, so a bad entry leaves the old nested record
    // whole. Success replaces all of it: if the old one had an Address and the new dictionary
    // holds only Method, the Address is gone.
    std::unique_ptr<Message> fresh(reflection->GetMessage(record, field).New());
    // Without a logger, unknown keys in a nested dictionary are skipped silently.
    if (auto filled = Fill(value, *fresh, nullptr); !filled) return filled;
    reflection->MutableMessage(&record, field)->CopyFrom(*fresh);
    return {};
  }
  if (field->is_repeated()) {
    // Only an array of strings is taken, which is also why each child's Text can be dereferenced
    // below.
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_STRING || value.Signature() != "as") {
      return std::unexpected(Mismatch(value, *field));
    }
    // AddString appends, so without this an update from ["a"] to ["b"] would leave ["a", "b"].
    reflection->ClearField(&record, field);
    for (const auto& text : value.Children()) reflection->AddString(&record, field, *text.Text());
    return {};
  }
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_BOOL:
      if (value.Type() != 'b') return std::unexpected(Mismatch(value, *field));
      reflection->SetBool(&record, field, *value.Get<bool>());
      return {};
    case FieldDescriptor::CPPTYPE_STRING:
      if (!value.IsTextType()) return std::unexpected(Mismatch(value, *field));
      reflection->SetString(&record, field, *value.Text());
      return {};
    case FieldDescriptor::CPPTYPE_UINT32:
      if (!IsNumber(value.Type())) return std::unexpected(Mismatch(value, *field));
      // Any numeric type is accepted and the low 32 bits are kept: -1 is stored as 4294967295.
      reflection->SetUInt32(&record, field, static_cast<uint32_t>(NumberOf(value)));
      return {};
    case FieldDescriptor::CPPTYPE_INT32:
      if (!IsNumber(value.Type())) return std::unexpected(Mismatch(value, *field));
      // The same narrowing into a signed field: an unsigned 4294967295 is stored as -1.
      reflection->SetInt32(&record, field, static_cast<int32_t>(NumberOf(value)));
      return {};
    default:
      // Also reached when a nested record's field is given something other than a dictionary.
      return std::unexpected(Mismatch(value, *field));
  }
}

namespace {

basekit::Result<void> Fill(const Value& dictionary, Message& record, basekit::Logger* log) {
  for (const auto& [key, value] : dictionary.Unwrapped().Entries()) {
    const std::string* text = key->Text();
    if (text == nullptr) continue;
    const std::string name = NormalizeKey(*text);
    // An unknown key is passed over here, whereas SetField would return an error for it. A
    // dictionary may therefore carry more than the record has fields for.
    if (name.empty() || Find(record, name) == nullptr) {
      if (log != nullptr) log->Debug("no field %s in %s, key skipped", name, record.GetDescriptor()->name());
      continue;
    }
    // Stops at the first value that does not fit; fields set by earlier entries stay set. The
    // original key is passed on, as SetField normalises it itself.
    if (auto set = SetField(record, *text, *value); !set) return set;
  }
  return {};
}

}  // namespace

// Changes only the fields that the dictionary names; the others keep their values.
basekit::Result<void> DictToStruct(const Value& dictionary, Message& record, basekit::Logger& log) {
  return Fill(dictionary, record, &log);
}

basekit::Result<Value> StructToDict(const Message* record) {
  // A null record and a type missing from the table give the same error.
  if (record == nullptr) return basekit::Fail("can't convert invalid value");
  const auto* fields = FieldsOf(*record);
  if (fields == nullptr) return basekit::Fail("can't convert invalid value");
  const auto* reflection = record->GetReflection();
  std::vector<std::pair<std::string, Value>> entries;
  for (const auto& entry : *fields) {
    const FieldDescriptor* field = record->GetDescriptor()->FindFieldByNumber(entry.number);
    // Repeated fields are read as strings, so the table may list no other repeated type. An empty
    // one still gives an entry, with an empty list.
    if (field->is_repeated()) {
      std::vector<std::string> texts;
      for (int i = 0; i < reflection->FieldSize(*record, field); ++i) texts.push_back(reflection->GetRepeatedString(*record, field, i));
      entries.emplace_back(entry.name, Value::Strings(texts));
      continue;
    }
    // Single values are written even when unset, as false, 0 or empty text, so the reader cannot
    // tell unset from default.
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_BOOL: entries.emplace_back(entry.name, Value::Bool(reflection->GetBool(*record, field))); break;
      case FieldDescriptor::CPPTYPE_STRING: entries.emplace_back(entry.name, Value::String(reflection->GetString(*record, field))); break;
      case FieldDescriptor::CPPTYPE_UINT32: entries.emplace_back(entry.name, Value::Uint32(reflection->GetUInt32(*record, field))); break;
      case FieldDescriptor::CPPTYPE_INT32: entries.emplace_back(entry.name, Value::Int32(reflection->GetInt32(*record, field))); break;
      case FieldDescriptor::CPPTYPE_MESSAGE:
        // An unset nested record is left out altogether, not sent as a dictionary of defaults.
        if (reflection->HasField(*record, field)) {
          auto nested = StructToDict(&reflection->GetMessage(*record, field));
          if (!nested) return nested;
          entries.emplace_back(entry.name, std::move(*nested));
        }
        break;
      default: break;
    }
  }
  return Value::PropertyDict(std::move(entries));
}

}  // namespace netkeeperd::connman
