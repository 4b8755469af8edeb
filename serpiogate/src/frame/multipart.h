#pragma once
// A multipart body (multipart/form-data or multipart/mixed) read part by part as it arrives, in one
// fixed buffer whatever the size of the body or of a part: an upload of any size costs the same
// memory.
//
//   auto body = MultipartReader::Open(c.Header("Content-Type"), [&c](std::span<char> into) {
//     return c.ReadBody(into);
//   });
//   if (!body) return BadRequest(c, body.error());              // not multipart, no boundary
//   for (;;) {
//     auto part = body->NextPart();                             // skips the rest of the last one
//     if (!part) return InternalError(c, part.error());         // malformed, cut off, read failed
//     if (!*part) break;                                        // the closing boundary
//     if ((*part)->form_name != "file") continue;
//     for (;;) {
//       auto content = body->ReadView();                        // or Read(chunk), a copy
//       if (!content) return InternalError(c, content.error());
//       if (content->empty()) break;
//       ...
//     }
//   }
//
// The body is what RFC 2046 describes: a preamble, then parts each opened by a line "--<boundary>"
// (transport padding of blanks and tabs allowed before its line end), their header lines, an empty
// line and their content, and the closing line "--<boundary>--"; what follows it is not read. Line
// ends are CRLF; a bare LF is taken too. A "--<boundary>" inside a line is content, and so is one
// followed by anything but blanks, a line end or "--".

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "basekit/error.h"

namespace serpiogate {

// Where the body comes from: the next bytes into `into`, 0 at its end.
using BodySource = std::function<basekit::Result<std::size_t>(std::span<char> into)>;

struct MultipartPart {
  // The `name` parameter of a Content-Disposition of type "form-data"; empty without one.
  std::string form_name;
  // Its `filename` parameter as the client sent it. Text to show, never a path to open.
  std::string file_name;
};

class MultipartReader {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  static constexpr std::size_t kHeaderLimit = 16 * 1024;  // one part's header lines together
  static constexpr std::size_t kBoundaryLimit = 70;

  // A reader of the body whose Content-Type is `content_type`. Errors (the client's fault):
  // "not a multipart body: ...", "no boundary in the multipart Content-Type", "the multipart
  // boundary is over 70 bytes", "malformed Content-Type: ...".
  static basekit::Result<MultipartReader> Open(std::string_view content_type, BodySource source);

  MultipartReader(MultipartReader&&) noexcept;
  MultipartReader& operator=(MultipartReader&&) noexcept;
  ~MultipartReader();

  // Skips what is left of the current part (or the preamble) and reads the next part's headers;
  // nullopt once the closing boundary is reached. Errors: the body's own, "multipart: the body
  // ended before its closing boundary", "multipart: malformed boundary line", "multipart:
  // malformed part header line", "multipart: part headers over 16384 bytes".
  basekit::Result<std::optional<MultipartPart>> NextPart();

  // The next bytes of the current part's content, at most into.size(); 0 at the end of the part
  // (and before the first part, and after the last). Errors as NextPart's.
  basekit::Result<std::size_t> Read(std::span<char> into);
  // Read without the copy: at most `most` bytes as a view into the reader's buffer, valid until the
  // next call; empty at the end of the part.
  basekit::Result<std::string_view> ReadView(std::size_t most = kBufferSize);

 private:
  enum class State { kPreamble, kInPart, kAtDelimiter, kDone };

  MultipartReader(std::string boundary, BodySource source);

  basekit::Result<void> Fill();
  basekit::Result<void> Scan();
  basekit::Result<bool> SkipContent();
  basekit::Result<bool> BoundaryLine();
  basekit::Result<std::optional<std::string_view>> HeaderLine(std::size_t& header_bytes);
  basekit::Result<MultipartPart> Headers();
  std::string_view Buffered() const { return {buffer_.get() + begin_, end_ - begin_}; }

  std::string delimiter_;  // CRLF "--" boundary
  BodySource source_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // the bytes not taken yet: [begin_, end_)
  std::size_t end_ = 0;
  std::size_t safe_ = 0;         // content is known to run at least up to here
  bool at_delimiter_ = false;    // and a delimiter starts at safe_
  std::size_t line_scanned_ = 0; // a header line's search has looked up to here
  bool ended_ = false;           // the source has given its last byte
  State state_ = State::kPreamble;
};

}  // namespace serpiogate
