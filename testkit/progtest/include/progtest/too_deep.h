#pragma once
// A chain of folders so deep that the paths at its bottom grow past PATH_MAX: a folder walk cannot
// examine what lies there, whoever runs the test (file permissions do not stop root).

#include <string>
#include <vector>

namespace progtest {

class TooDeepFolder {
 public:
  // Makes the folder `path` (its parent must exist) and the chain below it, with an empty file
  // `bottom_file` at the bottom; throws std::runtime_error when it cannot.
  TooDeepFolder(std::string path, std::string bottom_file);
  ~TooDeepFolder();  // removes all of it
  TooDeepFolder(const TooDeepFolder&) = delete;
  TooDeepFolder& operator=(const TooDeepFolder&) = delete;

 private:
  void Remove();

  std::string path_;
  std::string bottom_file_;
  std::vector<int> folders_;  // open descriptors, from `path` down to the bottom
};

}  // namespace progtest
