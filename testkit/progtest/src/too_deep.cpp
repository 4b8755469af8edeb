/*
 * Builds a chain of nested folders whose full path is longer than PATH_MAX, with one file at the
 * bottom. Each level is made and later removed relative to the open descriptor of its parent,
 * since a full path that long would be refused. folders_ holds these descriptors from the top
 * down.
 */
#include "progtest/too_deep.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace progtest {
namespace {

// 250 characters a level: the paths pass PATH_MAX after 17 levels.
const std::string kLevel(250, 'd');
// With a PATH_MAX of 4096 this is 16 + 2 = 18 levels, or 18 * 251 = 4518 characters with the
// slashes.
constexpr int kLevels = PATH_MAX / 250 + 2;

}  // namespace

TooDeepFolder::TooDeepFolder(std::string path, std::string bottom_file)
    : path_(std::move(path)), bottom_file_(std::move(bottom_file)) {
  if (::mkdir(path_.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + path_);
  folders_.push_back(::open(path_.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
  for (int level = 0; level < kLevels && folders_.back() >= 0; ++level) {
    if (::mkdirat(folders_.back(), kLevel.c_str(), 0700) != 0) break;
    folders_.push_back(::openat(folders_.back(), kLevel.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
  }
  const int file = folders_.back() < 0 ? -1 : ::openat(folders_.back(), bottom_file_.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  // Success needs the top folder plus all levels, 19 descriptors for 18 levels. Remove is called
  // here because a throwing constructor does not run the destructor.
  if (file < 0 || static_cast<int>(folders_.size()) != kLevels + 1) {
    if (file >= 0) ::close(file);
    Remove();
    throw std::runtime_error("cannot make the folders below " + path_);
  }
  ::close(file);
}

TooDeepFolder::~TooDeepFolder() { Remove(); }

void TooDeepFolder::Remove() {
  // From the bottom up, each entry removed through the descriptor of its folder.
  if (!folders_.empty() && folders_.back() >= 0) ::unlinkat(folders_.back(), bottom_file_.c_str(), 0);
  // For 19 descriptors i runs from 18 down to 1, and folder i is removed through i - 1; the top
  // one is closed after the loop.
  for (std::size_t i = folders_.size(); i-- > 1;) {
    if (folders_[i] >= 0) ::close(folders_[i]);
    if (folders_[i - 1] >= 0) ::unlinkat(folders_[i - 1], kLevel.c_str(), AT_REMOVEDIR);
  }
  if (!folders_.empty() && folders_[0] >= 0) ::close(folders_[0]);
  folders_.clear();
  ::rmdir(path_.c_str());
}

}  // namespace progtest
