/*
 * Serves files from a folder over HTTP and confines each lookup to that folder. The handler from
 * StaticFiles decodes the request path, FolderRoot::Open turns it into a descriptor of a regular
 * file, and ServeFile answers conditional and range requests before it streams the bytes. Open
 * normally lets the kernel enforce the boundary through openat2; once that call proves to be
 * unavailable, a process-wide flag sends lookups through ResolveStatic, which compares resolved
 * paths instead. Descriptors pass from Open to ServeFile, which closes them.
 */
#include "webserve/static_files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

#include "basekit/format.h"
#include "basekit/text.h"
#include "webserve/context.h"
#include "webserve/url.h"

namespace webserve {
namespace {

struct Mime {
  std::string_view extension;
  std::string_view type;
};

// Extensions are stored in lower case with their dot, because ContentType lowers the path's
// extension and then compares for equality.
constexpr Mime kTypes[] = {
    {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"}, {".json", "application/json"},
    {".map", "application/json"},          {".txt", "text/plain; charset=utf-8"},
    {".xml", "text/xml; charset=utf-8"},   {".svg", "image/svg+xml"},
    {".png", "image/png"},                 {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},               {".gif", "image/gif"},
    {".webp", "image/webp"},               {".ico", "image/vnd.microsoft.icon"},
    {".woff", "font/woff"},                {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},                  {".otf", "font/otf"},
    {".wasm", "application/wasm"},         {".pdf", "application/pdf"},
    {".zip", "application/zip"},           {".gz", "application/gzip"},
    {".mp3", "audio/mpeg"},                {".wav", "audio/wav"},
};

// Only the last dot counts, so "a.tar.gz" is looked up as ".gz". A dot before the last slash
// belongs to a folder: "v1.2/readme" has no extension and gets the generic type.
std::string_view ContentType(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "application/octet-stream";
  const std::string extension = basekit::ToLower(path.substr(dot));
  for (const auto& mime : kTypes) {
    if (mime.extension == extension) return mime.type;
  }
  return "application/octet-stream";
}

std::string HttpDate(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  // strptime needs a NUL-terminated string, which a string_view does not promise.
  const std::string value(text);
  // The preferred form, the obsolete RFC 850 form and the C library's asctime form.
  for (const char* format : {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
    // Cleared for each format, so that fields filled by a failed attempt do not leak into the
    // next.
    std::tm utc{};
    const char* end = strptime(value.c_str(), format, &utc);
    // The format must use up the whole text; trailing characters make the date invalid. timegm
    // reads the fields as UTC, where mktime would apply the local time zone.
    if (end != nullptr && *end == '\0') return timegm(&utc);
  }
  return std::nullopt;
}

// The '.'- and '..'-free form of a decoded path, relative to the root: "a/../b/./c" gives "b/c";
// none for a path whose ".." climbs above the root ("a/../../b") or that holds a NUL.
std::optional<std::string> CleanRelative(std::string_view path) {
  // The system calls take C strings and would stop at a NUL, opening a different path from the one
  // examined here.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& part : basekit::Split(path, "/")) {
    // Dropping empty parts removes leading and doubled slashes, so the result is always relative.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  return basekit::Join(parts, "/");
}

// Expects both paths resolved. The separator check keeps siblings out: with root "/srv/www", the
// path "/srv/www-old/a" shares the prefix but has '-' at index 8. A root of "/" already ends with
// the separator.
bool Within(const std::string& root, const std::string& path) {
  return path == root || (path.starts_with(root) && (root.ends_with('/') || path[root.size()] == '/'));
}

struct Range {
  std::uint64_t first;
  std::uint64_t last;
};

// A single "bytes=a-b" range of a file of `size` bytes: nullopt when the header is not one range
// of bytes (the whole file goes out), an empty range when it cannot be satisfied.
std::optional<std::optional<Range>> ParseRange(std::string_view header, std::uint64_t size) {
  header = basekit::Trim(header);
  // The two levels of optional differ: std::nullopt here leaves the outer one empty, while
  // std::optional<Range>() below fills the outer one with an empty range, which ServeFile answers
  // with 416.
  if (!header.starts_with("bytes=")) return std::nullopt;
  header.remove_prefix(6);
  if (header.find(',') != std::string_view::npos) return std::nullopt;
  const auto dash = header.find('-');
  if (dash == std::string_view::npos) return std::optional<Range>();
  const std::string first_text(basekit::Trim(header.substr(0, dash)));
  const std::string last_text(basekit::Trim(header.substr(dash + 1)));
  const auto number = [](const std::string& text) -> std::optional<std::uint64_t> {
    // The digit check comes first because strtoull itself accepts blanks and signs; errno then
    // catches values beyond 64 bits.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    errno = 0;
    const auto value = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0) return std::nullopt;
    return value;
  };
  if (first_text.empty()) {
    // The last n bytes.
    const auto n = number(last_text);
    if (!n || *n == 0 || size == 0) return std::optional<Range>();
    // For a size of 1000, "bytes=-300" gives 700-999, and "bytes=-5000" is cut to the whole file,
    // 0-999.
    const std::uint64_t count = std::min(*n, size);
    return std::optional<Range>(Range{size - count, size - 1});
  }
  const auto first = number(first_text);
  // Also refuses every start in an empty file, so size - 1 below cannot wrap around.
  if (!first || *first >= size) return std::optional<Range>();
  std::uint64_t last = size - 1;
  if (!last_text.empty()) {
    const auto parsed = number(last_text);
    if (!parsed || *parsed < *first) return std::optional<Range>();
    // An end past the file is clamped: "bytes=900-5000" of 1000 bytes gives 900-999.
    last = std::min(*parsed, size - 1);
  }
  return std::optional<Range>(Range{*first, last});
}

}  // namespace

// Returns the absolute, link-free path of a regular file, or an empty string for any refusal or
// failure.
std::string ResolveStatic(const std::string& folder, std::string_view relative, Folders folders) {
  const auto clean = CleanRelative(relative);
  if (!clean) return {};
  char root_buffer[PATH_MAX];
  // The root is resolved too, since Within compares text and a link in the folder's own path would
  // make every candidate look foreign.
  if (::realpath(folder.c_str(), root_buffer) == nullptr) return {};
  const std::string root = root_buffer;
  std::string candidate = root;
  if (!clean->empty()) candidate += "/" + *clean;
  // Links are followed, and whatever they lead to must still lie inside the folder.
  char resolved_buffer[PATH_MAX];
  if (::realpath(candidate.c_str(), resolved_buffer) == nullptr) return {};
  std::string resolved = resolved_buffer;
  if (!Within(root, resolved)) return {};
  struct stat info {};
  if (::stat(resolved.c_str(), &info) != 0) return {};
  if (S_ISDIR(info.st_mode)) {
    if (folders == Folders::kRefused) return {};
    // The index page may itself be a link, so it is resolved and checked against the root again.
    const std::string index = resolved + "/index.html";
    if (::realpath(index.c_str(), resolved_buffer) == nullptr) return {};
    resolved = resolved_buffer;
    if (!Within(root, resolved) || ::stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return resolved;
  }
  return S_ISREG(info.st_mode) ? resolved : std::string();
}

namespace {

// Kernels before 5.6 have no openat2: there the folder's path is resolved as ResolveStatic does.
std::atomic<bool> have_openat2{true};

// Opens `path` beneath the folder `root` in one call; -1 with errno set when it leads out, is
// missing, or is a link to an absolute path. Non-blocking, so that a FIFO does not hold the caller.
int OpenBeneath(int root, const std::string& path) {
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // The kernel applies the boundary to every step of the walk, links included, so nothing can be
  // swapped between a check and the open.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how));
}

// Asks about the open descriptor rather than a path, so the answer holds for the very file that
// would be served.
bool IsFolder(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

FolderRoot::~FolderRoot() {
  if (const int root = root_.load(); root >= 0) ::close(root);
}

// Opens the folder on first use and shares the descriptor between callers. A failure is not
// stored, so a later call tries again.
int FolderRoot::Root() const {
  int root = root_.load(std::memory_order_acquire);
  if (root >= 0) return root;
  const int opened = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return -1;
  // When another thread has won, the failed exchange loads its descriptor into root, which is
  // returned below.
  if (root_.compare_exchange_strong(root, opened, std::memory_order_acq_rel)) return opened;
  ::close(opened);  // another request opened it first
  return root;
}

// The caller owns the returned descriptor; a negative one means there is nothing to serve.
FolderRoot::File FolderRoot::Open(std::string_view relative, Folders folders) const {
  auto clean = CleanRelative(relative);
  if (!clean) return {};
  if (!have_openat2.load(std::memory_order_relaxed)) {
    std::string path = ResolveStatic(folder_, relative, folders);
    if (path.empty()) return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    return {fd, std::move(path)};
  }
  const int root = Root();
  if (root < 0) return {};
  File file{-1, std::move(*clean)};
  // An empty path is an error to openat2, so the folder itself is opened as ".".
  file.fd = OpenBeneath(root, file.name.empty() ? "." : file.name);
  if (file.fd < 0 && errno == ENOSYS) {
    // The flag is cleared before the repeated call, which therefore takes the ResolveStatic branch
    // and cannot recurse further.
    have_openat2.store(false, std::memory_order_relaxed);
    return Open(relative, folders);
  }
  // A read-only open succeeds on a folder as well, so the kind is checked afterwards.
  if (file.fd >= 0 && IsFolder(file.fd)) {
    ::close(file.fd);
    file.fd = -1;
    if (folders == Folders::kIndexPage) {
      file.name = file.name.empty() ? "index.html" : file.name + "/index.html";
      file.fd = OpenBeneath(root, file.name);
    }
  }
  if (file.fd >= 0 && !IsFile(file.fd)) {
    ::close(file.fd);
    file.fd = -1;
  }
  return file;
}

// Copies of the handler share one FolderRoot, and with it the root descriptor.
Handler StaticFiles(std::string folder) {
  auto root = std::make_shared<const FolderRoot>(std::move(folder));
  return [root](Context& c) {
    if (!c.Path().starts_with('/')) return;
    const auto decoded = PathUnescape(c.Path());
    if (!decoded) return;
    // Decoding has to come before Open cleans the path: "%2e%2e/" must already be "../" when the
    // parts are examined.
    const auto file = root->Open(*decoded);
    if (file.fd < 0) return;
    ServeFile(c, file.fd, file.name);
    c.Abort();
  };
}

void ServeFile(Context& c, const std::string& path) { ServeFile(c, ::open(path.c_str(), O_RDONLY | O_CLOEXEC), path); }

// Takes ownership of fd and closes it on every way out, including the error reply.
void ServeFile(Context& c, int fd, std::string_view name) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    if (fd >= 0) ::close(fd);
    c.Data(500, "text/plain; charset=utf-8", "500 Internal Server Error");
    return;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const std::time_t modified = info.st_mtime;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  c.SetHeader("Last-Modified", HttpDate(modified));
  c.SetHeader("Accept-Ranges", "bytes");

  if (const auto since = c.Header("If-Unmodified-Since"); !since.empty()) {
    // A date that does not parse is ignored, as if the header were absent.
    if (const auto date = ParseHttpDate(since); date && modified > *date) {
      c.AbortWithStatus(412);
      return;
    }
  }
  const bool get_or_head = c.Method() == "GET" || c.Method() == "HEAD";
  if (const auto since = c.Header("If-Modified-Since"); get_or_head && !since.empty()) {
    // Both sides are whole seconds, so a client that sends back our Last-Modified value unchanged
    // gets a 304.
    if (const auto date = ParseHttpDate(since); date && modified <= *date) {
      c.AbortWithStatus(304);
      return;
    }
  }

  c.SetHeader("Content-Type", std::string(ContentType(name)));
  std::uint64_t first = 0;
  std::uint64_t count = size;
  int status = 200;
  if (const auto range_header = c.Header("Range"); !range_header.empty() && get_or_head) {
    bool honour = true;
    if (const auto if_range = c.Header("If-Range"); !if_range.empty()) {
      const auto date = ParseHttpDate(if_range);
      // Only a date equal to the modification time keeps the range. Anything else, such as an
      // entity tag, does not parse or match, and the whole file goes out with 200.
      honour = date && *date == modified;
    }
    if (honour) {
      if (const auto range = ParseRange(range_header, size)) {
        if (!*range) {
          c.SetHeader("Content-Range", basekit::Format("bytes */%d", size));
          c.Data(416, "text/plain; charset=utf-8", "invalid range: failed to overlap");
          return;
        }
        first = (*range)->first;
        // Both ends are inclusive: 500-999 is 500 bytes.
        count = (*range)->last - first + 1;
        status = 206;
        c.SetHeader("Content-Range", basekit::Format("bytes %d-%d/%d", first, (*range)->last, size));
      }
    }
  }

  // HEAD passes the same status and length as GET and leaves only after this call.
  if (!c.BeginBody(status, count)) return;
  if (c.Method() == "HEAD") {
    (void)c.FinishBody();
    return;
  }
  std::array<char, 65536> chunk;
  auto offset = static_cast<off_t>(first);
  while (count > 0) {
    // Reads are capped by what remains, so a range never runs past its end: 100000 bytes go out as
    // at most 65536, then the rest.
    const ssize_t got = ::pread(fd, chunk.data(), std::min<std::uint64_t>(chunk.size(), count), offset);
    if (got <= 0) break;  // the file shrank: the connection is closed for the missing bytes
    if (!c.WriteBody(std::string_view(chunk.data(), static_cast<std::size_t>(got)))) return;
    count -= static_cast<std::uint64_t>(got);
    offset += got;
  }
  (void)c.FinishBody();
}

}  // namespace webserve
