#pragma once
// The static web application: files of one folder served for every method, before the routes.

#include <atomic>
#include <string>
#include <string_view>

#include "webserve/handler.h"

namespace webserve {

class Context;

// The middleware step for `folder` mounted at "/": a path naming a file is answered with that file,
// a path naming a folder with its "index.html" when it holds one, and the chain stops; anything
// else goes on down the chain. No folder listings. ".." (also written "%2e%2e") and links never
// lead out of the folder.
Handler StaticFiles(std::string folder);

// The file at `relative` (decoded, '/'-separated) below `folder`, or empty when there is none or it
// would lie outside. A folder gives its "index.html" when it has one.
std::string ResolveStatic(const std::string& folder, std::string_view relative);

// The static folder, opened once: a file is looked up beneath the folder's descriptor in one call,
// with the lexical rules of ResolveStatic. Links are followed only while they stay beneath the
// folder (a link to an absolute path never does). A folder missing at start is opened once it is
// there.
class StaticRoot {
 public:
  explicit StaticRoot(std::string folder) : folder_(std::move(folder)) {}
  ~StaticRoot();
  StaticRoot(const StaticRoot&) = delete;
  StaticRoot& operator=(const StaticRoot&) = delete;

  struct File {
    int fd = -1;       // open, for the caller to close; -1: none
    std::string name;  // the file's path, for its content type
  };
  // The regular file at `relative` (decoded, '/'-separated), or the "index.html" of the folder
  // there; none when there is no such file beneath the folder.
  File Open(std::string_view relative) const;

 private:
  int Root() const;

  const std::string folder_;
  mutable std::atomic<int> root_{-1};
};

// Answers with the file: content type from its extension, Last-Modified, conditional requests
// (If-Modified-Since, If-Unmodified-Since) and single byte ranges (Range, If-Range). A request for
// several ranges gets the whole file.
void ServeFile(Context& c, const std::string& path);
// The same for a file already open, named `name` for its content type; the descriptor is closed.
void ServeFile(Context& c, int fd, std::string_view name);

}  // namespace webserve
