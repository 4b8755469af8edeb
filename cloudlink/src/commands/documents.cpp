#include "commands/documents.h"

#include "basekit/format.h"
#include "jsontext/writer.h"

namespace cloudlink {

namespace {

std::string Quoted(const std::string& name) { return jsontext::Marshal(name).value_or("\"\""); }

}  // namespace

std::string CommandDocument(const std::string& name, const CommandContent& content) {
  return basekit::Format("{\"state\": { \"reported\": { \"commands\": { %s: %s } } } }", Quoted(name), Marshal(content));
}

std::string AcknowledgementDocument(const std::string& name) {
  return basekit::Format("{\"state\": { \"reported\": { \"commands\": { %s: null } } } }", Quoted(name));
}

}  // namespace cloudlink
