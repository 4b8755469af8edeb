/*
 * Turns the body of a D-Bus message into Values and Values back into a message body. Reading is
 * driven by the message: Peek reports what comes next, ReadOne consumes exactly that, and
 * ReadUntilEnd repeats the two until the end, recursing for containers. Writing is driven by the
 * signature each Value carries, which supplies the contents signature the library wants when a
 * container is opened. The read position lives in the message, so every container entered has to
 * be left before what follows it can be read.
 */
#include "codec.h"

#include <sdbus-c++/Error.h>
#include <sdbus-c++/Types.h>

#include <string>

namespace dbuskit::codec {
namespace {

// The next value's type code and, for a container, the signature of what it holds; a type code of
// '\0' at the end of the body or of the container being read.
struct Peeked {
  char type = '\0';
  std::string contents;
};

// Does not move the read position. An empty type string and one that starts with a NUL character
// both come out as '\0', so callers have a single end test.
Peeked Peek(sdbus::Message& message) {
  std::string type;
  std::string contents;
  message.peekType(type, contents);
  return {type.empty() ? '\0' : type[0], contents};
}

// T has to match the factory's parameter type exactly, since `make` is a plain function pointer,
// and T also selects which extraction operator reads the message.
template <class T>
Value ReadBasic(sdbus::Message& message, Value (*make)(T)) {
  T item{};
  message >> item;
  return make(item);
}

// Declared early because ReadUntilEnd and ReadOne call each other for nested containers.
Value ReadOne(sdbus::Message& message, const Peeked& next);

// Serves the whole body and the inside of an entered container alike, because Peek reports an end
// for both. A body of signature "su" gives two values, an empty one gives none.
std::vector<Value> ReadUntilEnd(sdbus::Message& message) {
  std::vector<Value> values;
  for (Peeked next = Peek(message); next.type != '\0'; next = Peek(message)) {
    values.push_back(ReadOne(message, next));
  }
  return values;
}

// `next` must come from a Peek at the present position: its type picks the extraction and its
// contents are handed to the enter calls. A throw from inside a container skips the exit calls,
// leaving the message part read.
Value ReadOne(sdbus::Message& message, const Peeked& next) {
  switch (next.type) {
    case 'b': return ReadBasic<bool>(message, &Value::Bool);
    case 'y': return ReadBasic<uint8_t>(message, &Value::Byte);
    case 'n': return ReadBasic<int16_t>(message, &Value::Int16);
    case 'q': return ReadBasic<uint16_t>(message, &Value::Uint16);
    case 'i': return ReadBasic<int32_t>(message, &Value::Int32);
    case 'u': return ReadBasic<uint32_t>(message, &Value::Uint32);
    case 'x': return ReadBasic<int64_t>(message, &Value::Int64);
    case 't': return ReadBasic<uint64_t>(message, &Value::Uint64);
    case 'd': return ReadBasic<double>(message, &Value::Double);
    case 's': return ReadBasic<std::string>(message, &Value::String);
    case 'o': {
      sdbus::ObjectPath path;
      message >> path;
      return Value::ObjectPath(path);
    }
    case 'g': {
      sdbus::Signature signature;
      message >> signature;
      return Value::Signature(signature);
    }
    case 'v': {
      // The contents signature is that of the wrapped value, such as "s" or "a{sv}". Reading to
      // the end, rather than one value, leaves the container fully consumed, which the library
      // demands before it can be exited.
      message.enterVariant(next.contents);
      auto inner = ReadUntilEnd(message);
      message.exitVariant();
      if (inner.size() != 1) throw sdbus::Error("org.freedesktop.DBus.Error.InvalidArgs", "bad variant");
      return Value::Variant(std::move(inner[0]));
    }
    case 'a': {
      message.enterContainer(next.contents);
      std::vector<Value> elements;
      for (Peeked item = Peek(message); item.type != '\0'; item = Peek(message)) {
        // Type 'e' is a dictionary entry, which appears only as an array element. Its key and
        // value are held as a struct for now, and the size check here is what allows both parts to
        // be indexed further down.
        if (item.type == 'e') {
          message.enterDictEntry(item.contents);
          auto pair = ReadUntilEnd(message);
          message.exitDictEntry();
          if (pair.size() != 2) throw sdbus::Error("org.freedesktop.DBus.Error.InvalidArgs", "bad dictionary entry");
          elements.push_back(Value::Struct(std::move(pair)));
        } else {
          elements.push_back(ReadOne(message, item));
        }
      }
      message.exitContainer();
      // Resets the flag the library sets when a read finds no more data, so that it does not carry
      // over past this array.
      message.clearFlags();
      // Decided by the signature and not by the elements, so an empty dictionary still becomes a
      // Dict with its key and value types.
      if (!next.contents.empty() && next.contents[0] == '{') {
        // Dictionary entries were read as two-field structs; give them the entry form.
        const std::string inner = next.contents.substr(1, next.contents.size() - 2);
        // A basic type is one character, so the first one splits the pair: "{sa{sv}}" gives the
        // inner "sa{sv}", then key "s" and value "a{sv}".
        size_t key_length = 1;  // dictionary keys are always of a basic type
        std::vector<std::pair<Value, Value>> entries;
        for (auto& element : elements) {
          // Children() gives a const reference, so a copy is taken whose parts can be moved from.
          auto parts = element.Children();
          entries.emplace_back(std::move(parts[0]), std::move(parts[1]));
        }
        return Value::Dict(inner.substr(0, key_length), inner.substr(key_length), std::move(entries));
      }
      return Value::Array(next.contents, std::move(elements));
    }
    case 'r': {
      message.enterStruct(next.contents);
      auto fields = ReadUntilEnd(message);
      message.exitStruct();
      return Value::Struct(std::move(fields));
    }
    // Unix file descriptors ('h') end up here, among others.
    default:
      throw sdbus::Error("org.freedesktop.DBus.Error.NotSupported",
                         std::string("values of type ") + next.type + " are not read");
  }
}

}  // namespace

std::vector<Value> ReadAll(sdbus::Message& message) { return ReadUntilEnd(message); }

// Appends one value at the message's current write position, recursing with the same message.
// Containers are opened with their contents signature, and the children written before the close
// must add up to it.
void Write(sdbus::Message& message, const Value& value) {
  const std::string& signature = value.Signature();
  switch (value.Type()) {
    case 'b': message << *value.Get<bool>(); break;
    case 'y': message << *value.Get<uint8_t>(); break;
    case 'n': message << *value.Get<int16_t>(); break;
    case 'q': message << *value.Get<uint16_t>(); break;
    case 'i': message << *value.Get<int32_t>(); break;
    case 'u': message << *value.Get<uint32_t>(); break;
    case 'x': message << *value.Get<int64_t>(); break;
    case 't': message << *value.Get<uint64_t>(); break;
    case 'd': message << *value.Get<double>(); break;
    case 's': message << *value.Text(); break;
    case 'o': message << sdbus::ObjectPath(*value.Text()); break;
    case 'g': message << sdbus::Signature(*value.Text()); break;
    case 'v': {
      const Value& inner = value.Children().at(0);
      message.openVariant(inner.Signature());
      Write(message, inner);
      message.closeVariant();
      break;
    }
    case 'a': {
      // Dropping the 'a' leaves the element type, "{sv}" for "a{sv}" and "y" for "ay". It comes
      // from the array's own signature, so an empty array is written with its type too.
      const std::string element = signature.substr(1);
      message.openContainer(element);
      for (const auto& item : value.Children()) {
        // Entries are written here and not through Write, which has no case for a '{' signature.
        // Stripping the braces turns "{sv}" into the "sv" that openDictEntry takes.
        if (element[0] == '{') {
          message.openDictEntry(element.substr(1, element.size() - 2));
          Write(message, item.Children().at(0));
          Write(message, item.Children().at(1));
          message.closeDictEntry();
        } else {
          Write(message, item);
        }
      }
      message.closeContainer();
      break;
    }
    case '(': {
      message.openStruct(signature.substr(1, signature.size() - 2));
      for (const auto& field : value.Children()) Write(message, field);
      message.closeStruct();
      break;
    }
    default:
      throw sdbus::Error("org.freedesktop.DBus.Error.NotSupported", "values of signature " + signature + " are not written");
  }
}

// Each value becomes an argument of its own, not a field of a struct. An empty list adds nothing
// to the body.
void WriteAll(sdbus::Message& message, const std::vector<Value>& values) {
  for (const auto& value : values) Write(message, value);
}

}  // namespace dbuskit::codec
