#pragma once
// The documents that report a remote command to the shadow, on the update topic.

#include <string>

#include "shadow/document.h"

namespace cloudlink {

// {"state": { "reported": { "commands": { "<name>": <content> } } } }, the content compact: the
// start and the completion of a command. The name is written as a JSON string, so that no name
// the cloud sends can change the document's structure.
std::string CommandDocument(const std::string& name, const CommandContent& content);
// The same with null: the reported entry is cleared.
std::string AcknowledgementDocument(const std::string& name);

}  // namespace cloudlink
