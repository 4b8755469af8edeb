#pragma once
// Reading and writing Values in the D-Bus library's messages. Both throw sdbus::Error on a message
// that does not hold what they expect; the callers turn that into an error value.

#include <sdbus-c++/Message.h>

#include <vector>

#include "dbuskit/value.h"

namespace dbuskit::codec {

// Every value of the message's body, from where its read position stands.
std::vector<Value> ReadAll(sdbus::Message& message);

void Write(sdbus::Message& message, const Value& value);
void WriteAll(sdbus::Message& message, const std::vector<Value>& values);

}  // namespace dbuskit::codec
