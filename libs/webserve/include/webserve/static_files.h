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
// else goes on down the chain. No folder listings. A path that leads out of the folder (FolderRoot)
// goes on down the chain too.
Handler StaticFiles(std::string folder);

// What a path naming a folder gives: the folder's "index.html" (the web application), or nothing
// (a download names files only).
enum class Folders { kIndexPage, kRefused };

// The file at `relative` (decoded, '/'-separated) below `folder`, or empty when there is none or it
// would lie outside, by the rules of FolderRoot.
std::string ResolveStatic(const std::string& folder, std::string_view relative, Folders folders = Folders::kIndexPage);

// The one check of a path that a request names below a folder (the static web application, file
// downloads). The folder is opened once; a path is looked up beneath the folder's descriptor in one
// call. ".", ".." and empty segments are resolved first, and a ".." that would climb above the
// folder refuses the path (a path is decoded once by the caller, so "%2e%2e" is ".." there). Links
// are followed only while they stay beneath the folder (a link to an absolute path never does). A
// NUL refuses the path. A folder missing at start is opened once it is there.
class FolderRoot {
 public:
  explicit FolderRoot(std::string folder) : folder_(std::move(folder)) {}
  ~FolderRoot();
  FolderRoot(const FolderRoot&) = delete;
  FolderRoot& operator=(const FolderRoot&) = delete;

  struct File {
    int fd = -1;       // open, for the caller to close; -1: none
    std::string name;  // the file's path below the folder, for its content type and its name
  };
  // The regular file at `relative` (decoded, '/'-separated), or with Folders::kIndexPage the
  // "index.html" of the folder there; none when there is no such file beneath the folder.
  File Open(std::string_view relative, Folders folders = Folders::kIndexPage) const;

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
