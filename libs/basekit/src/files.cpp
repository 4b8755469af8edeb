/*
 * Replaces files as a whole and also reads, walks, matches and deletes them. A replacement goes
 * through Begin, Append as often as needed, then Commit: the data lands in a hidden temporary file
 * beside the target, is flushed, and is renamed over it. Until that rename, errors and the
 * destructor lead to Abandon, which removes the temporary; those left by a process that died are
 * recognised by name in RemoveWriteLeftovers. That cleanup, MatchGlob and the walks share one glob
 * matcher, which relies on ValidPattern having accepted the pattern first.
 */
#include "basekit/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <random>
#include <utility>

#include "utf8.h"

namespace basekit {
namespace {

constexpr std::string_view kBadPattern = "syntax error in pattern";
constexpr std::string_view kLeftoverSuffix = ".tmp";
// RandomSuffix writes this many characters and IsWriteLeftover expects as many; after a change,
// leftovers with the former length are no longer recognised.
constexpr std::size_t kRandomLength = 6;
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// "groups.json" gives ".", "/groups.json" gives "/", and "/a/b" gives "/a".
std::string DirName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string JoinPath(const std::string& dir, std::string_view name) {
  return dir == "/" ? "/" + std::string(name) : dir + "/" + std::string(name);
}

std::string RandomSuffix() {
  // Seeded per thread; a forked child may repeat its parent's names, which O_EXCL turns into a retry.
  thread_local std::mt19937_64 generator{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
  std::string suffix;
  for (std::size_t i = 0; i < kRandomLength; ++i) suffix += kAlphabet[generator() % kAlphabet.size()];
  return suffix;
}

// The file a chain of symbolic links leads to, so that writing replaces the target and keeps the link,
// as writing in place would.
Result<std::string> FollowLinks(const std::string& path) {
  std::string current = path;
  // The limit ends a circle of links, which then fails with ELOOP.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    // A path that does not exist is returned too, so a link to a missing file leads to that file
    // being created.
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    char target[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t length = ::readlink(current.c_str(), target, sizeof target - 1);
    if (length < 0) return Fail(PathError("open", path, errno));
    const std::string link(target, static_cast<std::size_t>(length));
    // A relative link counts from the folder of the link itself: /etc/a pointing to b/c leads to
    // /etc/b/c.
    current = link.starts_with('/') ? link : JoinPath(DirName(current), link);
  }
  return Fail(PathError("open", path, ELOOP));
}

// A rename is a change to the folder, so the folder needs its own flush before the new name is
// sure to outlast a power loss.
Result<void> SyncFolder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(PathError("open", dir, errno));
  const int synced = ::fsync(fd);
  // Kept before close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  // Some file systems cannot flush a folder; the rename is then as durable as they make it.
  if (synced != 0 && error != EINVAL) return Fail(PathError("sync", dir, error));
  return {};
}

}  // namespace

// Says what happens when the path is a symbolic link: kFollow writes the file it leads to,
// kReplace puts the new file in place of the link.
enum class FileReplacement::AtLink { kFollow, kReplace };

Result<FileReplacement> FileReplacement::Create(const std::string& path, mode_t mode) {
  return Begin(path, mode, AtLink::kFollow);
}

Result<FileReplacement> FileReplacement::Begin(const std::string& path, mode_t mode, AtLink at_link) {
  auto target = at_link == AtLink::kFollow ? FollowLinks(path) : Result<std::string>(path);
  if (!target) return Fail(target.error());
  struct stat info {};
  // With kReplace a link to a folder is looked at as a link, so it passes the folder check and can
  // be replaced.
  const int looked = at_link == AtLink::kFollow ? ::stat(target->c_str(), &info) : ::lstat(target->c_str(), &info);
  if (looked == 0 && S_ISDIR(info.st_mode)) return Fail(PathError("open", path, EISDIR));

  FileReplacement file;
  file.path_ = path;
  file.target_ = *target;
  // The temporary must be in the target's own folder, because rename cannot move a file to another
  // file system.
  const std::string dir = DirName(*target);
  // Without a slash, rfind gives npos, and npos + 1 wraps to 0, which takes the whole path.
  const std::string name = target->substr(target->rfind('/') + 1);
  for (int attempt = 0; attempt < 100 && file.fd_ < 0; ++attempt) {
    // Short enough for any name limit even when the file's own name is long.
    file.temporary_ = JoinPath(dir, "." + name.substr(0, 200) + "." + RandomSuffix() + std::string(kLeftoverSuffix));
    // O_EXCL makes open fail on a name already in use, so another writer's temporary is not
    // touched and the loop draws a new name.
    file.fd_ = ::open(file.temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (file.fd_ < 0 && errno != EEXIST) return Fail(PathError("open", path, errno));
  }
  if (file.fd_ < 0) return Fail(PathError("open", path, EEXIST));
  // Set only once the file has been created here; on the failures above, temporary_ may name a
  // file that belongs to someone else, and the destructor must not remove it.
  file.pending_ = true;
  return file;
}

// The source gives up its descriptor and its pending mark, so its destructor neither closes the
// file nor removes the temporary that now belongs here.
FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      pending_(std::exchange(other.pending_, false)),
      size_(other.size_),
      flushed_(other.flushed_) {}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
  if (this != &other) {
    // The replacement held so far is dropped first; otherwise its descriptor would leak and its
    // temporary would stay on disk.
    Abandon();
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    fd_ = std::exchange(other.fd_, -1);
    pending_ = std::exchange(other.pending_, false);
    size_ = other.size_;
    flushed_ = other.flushed_;
  }
  return *this;
}

FileReplacement::~FileReplacement() { Abandon(); }

// May be called repeatedly: the first call clears both marks. After a successful Commit it finds
// nothing to do.
void FileReplacement::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (pending_) ::unlink(temporary_.c_str());
  pending_ = false;
}

// Takes the error number by value, since the close and unlink in Abandon can change errno.
// Afterwards the replacement is over, and a further Append or Commit fails with EBADF.
Error FileReplacement::Failed(std::string_view op, int error) {
  Abandon();
  return PathError(op, path_, error);
}

Result<void> FileReplacement::Append(std::string_view data) {
  if (!pending_) return Fail(PathError("write", path_, EBADF));
  while (!data.empty()) {
    const ssize_t written = ::write(fd_, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Fail(Failed("write", errno));
    // write may take only part of the data; the loop goes on with the rest.
    data.remove_prefix(static_cast<std::size_t>(written));
    size_ += static_cast<std::uint64_t>(written);
  }
  // A large file written in pieces as they arrive (an upload) is handed to the disk as it grows, so
  // that Commit's flush waits for the last stretch only, not for all of it.
  if (size_ - flushed_ >= kFlushStretch) {
    (void)::sync_file_range(fd_, static_cast<off_t>(flushed_), static_cast<off_t>(size_ - flushed_),
                            SYNC_FILE_RANGE_WRITE);
    // Moves on even if the call above failed, because that call only starts the writing early. The
    // fsync in Commit covers the whole file and reports errors.
    flushed_ = size_;
  }
  return {};
}

// The order matters: the data is flushed before the rename, so that after a crash the final name
// does not point to a file with missing content.
Result<void> FileReplacement::Commit() {
  if (!pending_) return Fail(PathError("write", path_, EBADF));
  if (::fsync(fd_) != 0) return Fail(Failed("sync", errno));
  const int closed = ::close(fd_);
  // Cleared before the result is looked at: Linux releases the descriptor even when close reports
  // an error, and closing the number again could hit a file another thread has just opened.
  fd_ = -1;
  if (closed != 0) return Fail(Failed("close", errno));
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    Abandon();
    return Fail("rename " + temporary_ + " " + path_ + ": " + ErrnoText(error));
  }
  // The temporary name is gone now, so Abandon must not unlink it. If the folder flush below
  // fails, the caller gets an error although the new content is already in place.
  pending_ = false;
  return SyncFolder(DirName(target_));
}

Result<void> FileReplacement::WriteWhole(const std::string& path, std::string_view data, mode_t mode,
                                         AtLink at_link) {
  auto file = Begin(path, mode, at_link);
  if (!file) return Fail(file.error());
  // An early return destroys the replacement, which removes its temporary and leaves the target as
  // it was.
  if (auto appended = file->Append(data); !appended) return appended;
  return file->Commit();
}

namespace {

// One element of a class: a character, perhaps quoted. The class must go on after it.
bool ClassChar(std::string_view pattern, std::size_t& i, char32_t& rune) {
  // A bare '-' or ']' cannot be a member; it has to be quoted with a backslash.
  if (i >= pattern.size() || pattern[i] == '-' || pattern[i] == ']') return false;
  if (pattern[i] == '\\' && ++i >= pattern.size()) return false;
  const std::size_t width = utf8::DecodeRune(pattern.substr(i), rune);
  // A replacement rune taken from a single byte marks malformed text; one decoded from a longer
  // sequence is an ordinary member.
  if (rune == utf8::kReplacement && width == 1) return false;
  i += width;
  // Success promises that pattern[i] exists, which lets Class look for '-' without a bounds check.
  return i < pattern.size();
}

// Reads the class that starts after '[' at pattern[i], leaving i after its ']'. False when malformed.
bool Class(std::string_view pattern, std::size_t& i, char32_t rune, bool& matched) {
  bool negated = false;
  if (i < pattern.size() && pattern[i] == '^') {
    negated = true;
    ++i;
  }
  bool in_class = false;
  for (int ranges = 0;; ++ranges) {
    // The class can close only after its first element, so "[]" and "[^]" are malformed.
    if (ranges > 0 && i < pattern.size() && pattern[i] == ']') {
      ++i;
      break;
    }
    char32_t low;
    char32_t high;
    if (!ClassChar(pattern, i, low)) return false;
    high = low;
    // The index steps over '-' before the upper end is read: "[a-c]" gives low 'a' and high 'c'. A
    // single character is a range with equal ends, and a reversed range such as "[c-a]" is
    // accepted but matches nothing.
    if (pattern[i] == '-' && !ClassChar(pattern, ++i, high)) return false;
    if (low <= rune && rune <= high) in_class = true;
  }
  matched = in_class != negated;
  return true;
}

// Checks the whole pattern before matching starts, so a malformed one is reported even when the
// name would have differed earlier. Matches and MatchOne index the pattern on the strength of this
// check.
bool ValidPattern(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern[i] == '\\') {
      if (i + 1 >= pattern.size()) return false;
      i += 2;
    } else if (pattern[i] == '[') {
      bool matched;
      // Only the syntax counts here; rune 0 is a dummy and the match result is ignored.
      if (!Class(pattern, ++i, 0, matched)) return false;
    } else {
      ++i;
    }
  }
  return true;
}

// Matches one element of the (valid) pattern at p against the rune of name at n; on success moves
// both past it.
bool MatchOne(std::string_view pattern, std::size_t& p, std::string_view name, std::size_t& n) {
  char32_t rune;
  const std::size_t width = utf8::DecodeRune(name.substr(n), rune);
  switch (pattern[p]) {
    case '?':
      if (rune == '/') return false;
      ++p;
      break;
    case '[': {
      bool matched = false;
      ++p;
      // The result can be ignored because ValidPattern has already accepted this class.
      Class(pattern, p, rune, matched);
      if (!matched) return false;
      break;
    }
    case '\\':
      ++p;
      [[fallthrough]];
    default:
      // Literals are compared byte by byte, so a two-byte character takes two calls. After a
      // backslash the next byte is compared the same way, which makes "\*" match only a star.
      if (pattern[p] != name[n]) return false;
      ++p;
      n += 1;
      return true;
  }
  n += width;
  return true;
}

// Glob matching with one remembered star: on a mismatch the last star takes one more rune. This is
// enough because a star can always absorb what a later star would.
bool Matches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star_p = std::string_view::npos;
  std::size_t star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star starts out empty, and the place after it is remembered. For "a*c" and "abbc",
      // star_p is 2 and star_n is 1; 'c' fails against both 'b's, star_n moves to 2 and then 3,
      // and there 'c' matches.
      star_p = ++p;
      star_n = n;
      continue;
    }
    std::size_t next_p = p;
    std::size_t next_n = n;
    if (p < pattern.size() && MatchOne(pattern, next_p, name, next_n)) {
      p = next_p;
      n = next_n;
      continue;
    }
    // A star does not take a slash: "*.json" does not match "a/b.json".
    if (star_p == std::string_view::npos || name[star_n] == '/') return false;
    char32_t rune;
    star_n += utf8::DecodeRune(name.substr(star_n), rune);
    n = star_n;
    p = star_p;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up, so only stars may remain: "a*" matches "a", "ab" does not.
  return p == pattern.size();
}

// Normalizing keeps found paths tidy: "." and "x" give "x" rather than "./x".
std::string Join(const std::string& dir, const std::string& name) {
  return std::filesystem::path(dir + "/" + name).lexically_normal().string();
}

// With `skipped`, an entry below `path` that cannot be read is added to it instead of ending the walk.
Result<void> WalkFrom(const std::string& path, const struct stat& info, std::string_view pattern,
                      std::vector<std::string>& found, std::vector<Error>* skipped) {
  // The info comes from lstat, so a link is matched by its own name and not entered, which keeps
  // circular links from trapping the walk. Folders themselves are not reported.
  if (!S_ISDIR(info.st_mode)) {
    if (Matches(pattern, path.substr(path.rfind('/') + 1))) found.push_back(path);
    return {};
  }
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return Fail(PathError("open", path, errno));
  // Names are collected and the folder closed before going deeper, so a deep tree does not hold
  // one open descriptor per level.
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) return Fail(PathError("readdirent", path, error));
  // readdir gives no particular order; sorting makes the result repeatable.
  std::ranges::sort(names);
  for (const auto& name : names) {
    const std::string child = Join(path, name);
    struct stat child_info {};
    Result<void> walked = {};
    if (::lstat(child.c_str(), &child_info) != 0) {
      walked = Fail(PathError("lstat", child, errno));
    } else {
      walked = WalkFrom(child, child_info, pattern, found, skipped);
    }
    if (walked) continue;
    // Without a list the first failure travels up through every level and ends the walk. With one,
    // it is noted here and the next sibling is tried.
    if (skipped == nullptr) return walked;
    skipped->push_back(walked.error());
  }
  return {};
}

}  // namespace

Result<void> Write(const std::string& path, std::string_view data, mode_t mode) {
  return FileReplacement::WriteWhole(path, data, mode, FileReplacement::AtLink::kFollow);
}

Result<void> Replace(const std::string& path, std::string_view data, mode_t mode) {
  return FileReplacement::WriteWhole(path, data, mode, FileReplacement::AtLink::kReplace);
}

Result<void> Write(const std::string& path, std::span<const std::uint8_t> data, mode_t mode) {
  return FileReplacement::WriteWhole(
      path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), mode,
      FileReplacement::AtLink::kFollow);
}

bool IsWriteLeftover(std::string_view file_name) {
  constexpr std::size_t kTail = 1 + kRandomLength + kLeftoverSuffix.size();  // ".Ab12Cd.tmp"
  // The shortest leftover has 13 characters: the leading dot, a name of one character and the tail
  // of 11, as in ".a.Ab12Cd.tmp".
  if (file_name.size() < 2 + kTail || file_name[0] != '.' || !file_name.ends_with(kLeftoverSuffix)) return false;
  const std::string_view tail = file_name.substr(file_name.size() - kTail, 1 + kRandomLength);
  return tail[0] == '.' && tail.substr(1).find_first_not_of(kAlphabet) == std::string_view::npos;
}

Result<std::size_t> RemoveWriteLeftovers(const std::string& files) {
  const std::size_t slash = files.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : DirName(files);
  // Only the last part of the path is a pattern; the folder before it is taken literally.
  const std::string_view names = std::string_view(files).substr(slash == std::string::npos ? 0 : slash + 1);
  if (!ValidPattern(names)) return Fail(std::string(kBadPattern));
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    // A folder that does not exist holds no leftovers, so this counts as success.
    if (errno == ENOENT) return 0;
    return Fail(PathError("open", folder, errno));
  }
  constexpr std::size_t kTail = 1 + kRandomLength + kLeftoverSuffix.size();  // ".Ab12Cd.tmp"
  // Names are gathered first so that the folder is not changed while it is being read.
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // The leading dot and the tail are cut off before matching: ".groups.json.Ab12Cd.tmp" is
    // compared as "groups.json".
    if (IsWriteLeftover(name) && Matches(names, name.substr(1, name.size() - 1 - kTail))) leftovers.emplace_back(name);
  }
  ::closedir(dir);
  std::size_t removed = 0;
  Result<std::size_t> result = 0;
  for (const std::string& name : leftovers) {
    const std::string path = JoinPath(folder, name);
    struct stat info {};
    // Skips entries that have vanished since the listing, and folders or links that merely have
    // such a name.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::unlink(path.c_str()) == 0) {
      ++removed;
    } else if (result) {
      // The first failure is kept and the remaining files are still tried; the caller then gets
      // the error instead of the count.
      result = Fail(PathError("remove", path, errno));
    }
  }
  if (!result) return result;
  return removed;
}

// False for folders, and for a link whose target is missing, because stat follows links.
bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// A missing path or a folder is left alone and counts as success. For a link to a file, unlink
// removes the link and not the file.
Result<void> Delete(const std::string& path) {
  if (Exists(path) && ::unlink(path.c_str()) != 0) return Fail(PathError("remove", path, errno));
  return {};
}

std::string BaseNameAndTrimExtension(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "";
  if (path != "/") path = path.substr(path.rfind('/') + 1);
  // Only the last extension goes: "/a/b.tar.gz" gives "b.tar". A name whose only dot comes first,
  // such as ".profile", gives an empty string.
  const std::size_t dot = path.rfind('.');
  return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

Result<std::string> ReadFile(const std::string& path) {
  const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) return Fail(PathError("open", path, errno));
  std::string content;
  struct stat info {};
  // The size is only a hint to save reallocations. Reading goes on to the end of the file, so one
  // that reports size 0, as many under /proc do, is still read in full.
  if (::fstat(file.Get(), &info) == 0 && info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(PathError("read", path, errno));
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

// Takes over fd after closing the descriptor held so far.
void Fd::Reset(int fd) {
  Close();
  fd_ = fd;
}

void Fd::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Repeats short reads until the buffer is full. End of file is no error, so the caller must
// compare the returned count with the buffer size.
Result<std::size_t> ReadFull(int fd, std::span<std::uint8_t> buffer, const std::string& path) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(PathError("read", path, errno));
    got += static_cast<std::size_t>(n);
  }
  return got;
}

Result<bool> MatchGlob(std::string_view pattern, std::string_view name) {
  if (!ValidPattern(pattern)) return Fail(std::string(kBadPattern));
  return Matches(pattern, name);
}

namespace {

Result<std::vector<std::string>> WalkRoot(const std::string& root, std::string_view pattern,
                                          std::vector<Error>* skipped) {
  if (!ValidPattern(pattern)) return Fail(std::string(kBadPattern));
  struct stat info {};
  // The root is not followed either: a root that is a link is matched like a file.
  if (::lstat(root.c_str(), &info) != 0) return Fail(PathError("lstat", root, errno));
  std::vector<std::string> found;
  // A root that cannot be read fails the call even when skipped is given; the list takes only
  // entries below it.
  if (auto walked = WalkFrom(root, info, pattern, found, skipped); !walked) return Fail(walked.error());
  return found;
}

}  // namespace

Result<std::vector<std::string>> Walk(const std::string& root, std::string_view pattern) {
  return WalkRoot(root, pattern, nullptr);
}

Result<std::vector<std::string>> Walk(const std::string& root, std::string_view pattern, std::vector<Error>& skipped) {
  return WalkRoot(root, pattern, &skipped);
}

}  // namespace basekit
