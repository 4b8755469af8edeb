#pragma once
// ConnMan's property dictionaries (a{sv}) and the records that hold them: the generated Technology
// and Service messages and their nested configurations, filled by the dictionary key's field name.
//
//   "IPv4.Configuration" -> IPv4Configuration    "mDNS" -> MDNS    "Strength" -> Strength
//
// A key names a field when, with every "." removed and its first character raised, it equals the
// field's name in upper camel case (the table in fields.cpp).

#include <google/protobuf/message.h>

#include <string>
#include <string_view>

#include "basekit/error.h"
#include "basekit/logger.h"
#include "dbuskit/value.h"

namespace netkeeperd::connman {

// The field name a dictionary key names; "" for a key that is empty or made only of ".".
std::string NormalizeKey(std::string_view key);

// Sets the field that `key` names from `value` (a variant is unwrapped):
//   - a dictionary fills a new record of the field's type (DictToStruct), which then replaces the
//     field whole; a failure there leaves the field as it was;
//   - a value of the field's type is stored; a number converts to a number field of another width or
//     signedness, a text-like value (text, object path, signature) to a text field;
//   - otherwise "value type (%v) does not match field type (%s) : %v".
// A key that names no field fails with "no such field %s in structure".
basekit::Result<void> SetField(google::protobuf::Message& record, std::string_view key, const dbuskit::Value& value);

// Applies every entry of `dictionary` (a{sv}) to `record`. A key that names no field is passed over
// with a debug line (Debian's connmand 1.41 sends TetheringFreq with every technology, and a fill that
// failed on it would leave netkeeper without technologies); the first other failure ends the fill,
// the entries applied before it staying applied.
basekit::Result<void> DictToStruct(const dbuskit::Value& dictionary, google::protobuf::Message& record,
                                   basekit::Logger& log);

// The record as a dictionary: every field in declaration order under its name, a nested record as a
// nested dictionary (left out when absent). "can't convert invalid value" for no record.
basekit::Result<dbuskit::Value> StructToDict(const google::protobuf::Message* record);

}  // namespace netkeeperd::connman
