#pragma once
// The static web application: files of one folder served for every method, before the routes.

#include <string>
#include <string_view>

#include "http/handler.h"

namespace serpiogate {

class Context;

// The middleware step for `folder` mounted at "/": a path naming a file is answered with that file,
// a path naming a folder with its "index.html" when it holds one, and the chain stops; anything
// else goes on down the chain. No folder listings. ".." (also written "%2e%2e") and links never
// lead out of the folder.
Handler StaticFiles(std::string folder);

// The file at `relative` (decoded, '/'-separated) below `folder`, or empty when there is none or it
// would lie outside. A folder gives its "index.html" when it has one.
std::string ResolveStatic(const std::string& folder, std::string_view relative);

// Answers with the file: content type from its extension, Last-Modified, conditional requests
// (If-Modified-Since, If-Unmodified-Since) and single byte ranges (Range, If-Range). A request for
// several ranges gets the whole file.
void ServeFile(Context& c, const std::string& path);

}  // namespace serpiogate
