#include "frame/multipart.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "basekit/format.h"
#include "basekit/text.h"

namespace serpiogate {
namespace {

constexpr std::string_view kCutOff = "multipart: the body ended before its closing boundary";
constexpr std::string_view kBadBoundaryLine = "multipart: malformed boundary line";
constexpr std::string_view kBadHeaderLine = "multipart: malformed part header line";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A token of RFC 2045: printable ASCII without blanks and tspecials.
bool IsTokenChar(char c) {
  return c > ' ' && c < 0x7f && std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

struct Parameter {
  std::string name;  // lower case
  std::string value;
};

// "type/subtype; name=value; name="quoted value"": the value before the first ';' and the
// parameters, or nullopt when a parameter is malformed or named twice.
struct HeaderValue {
  std::string value;  // lower case, trimmed
  std::vector<Parameter> parameters;

  const std::string* Find(std::string_view name) const {
    for (const auto& p : parameters) {
      if (p.name == name) return &p.value;
    }
    return nullptr;
  }
};

std::optional<HeaderValue> ParseHeaderValue(std::string_view text) {
  HeaderValue parsed;
  const std::size_t semicolon = text.find(';');
  parsed.value = basekit::ToLower(basekit::Trim(text.substr(0, semicolon)));
  text = semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon);
  for (;;) {
    text = SkipBlanks(text);
    if (text.empty()) return parsed;
    if (text.front() != ';') return std::nullopt;
    text = SkipBlanks(text.substr(1));
    if (text.empty()) return parsed;  // a trailing ';'
    std::size_t n = 0;
    while (n < text.size() && IsTokenChar(text[n])) ++n;
    if (n == 0) return std::nullopt;
    Parameter parameter{basekit::ToLower(text.substr(0, n)), {}};
    text = SkipBlanks(text.substr(n));
    if (text.empty() || text.front() != '=') return std::nullopt;
    text = SkipBlanks(text.substr(1));
    if (!text.empty() && text.front() == '"') {
      std::size_t i = 1;
      for (; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        parameter.value += text[i];
      }
      if (i == text.size()) return std::nullopt;  // no closing quote
      text.remove_prefix(i + 1);
    } else {
      n = 0;
      while (n < text.size() && IsTokenChar(text[n])) ++n;
      if (n == 0) return std::nullopt;
      parameter.value = std::string(text.substr(0, n));
      text.remove_prefix(n);
    }
    if (parsed.Find(parameter.name) != nullptr) return std::nullopt;
    parsed.parameters.push_back(std::move(parameter));
  }
}

MultipartPart PartOf(std::string_view disposition) {
  MultipartPart part;
  const auto parsed = ParseHeaderValue(disposition);
  if (!parsed || parsed->value != "form-data") return part;
  if (const auto* name = parsed->Find("name")) part.form_name = *name;
  if (const auto* file = parsed->Find("filename")) part.file_name = *file;
  return part;
}

}  // namespace

basekit::Result<MultipartReader> MultipartReader::Open(std::string_view content_type, BodySource source) {
  const auto parsed = ParseHeaderValue(content_type);
  if (!parsed) return basekit::Fail(basekit::Format("malformed Content-Type: %q", content_type));
  if (parsed->value != "multipart/form-data" && parsed->value != "multipart/mixed") {
    if (basekit::Trim(content_type).empty()) return basekit::Fail("not a multipart body: no Content-Type");
    return basekit::Fail(basekit::Format("not a multipart body: the Content-Type is %q", content_type));
  }
  const std::string* boundary = parsed->Find("boundary");
  if (boundary == nullptr || boundary->empty()) return basekit::Fail("no boundary in the multipart Content-Type");
  if (boundary->size() > kBoundaryLimit) return basekit::Fail("the multipart boundary is over 70 bytes");
  return MultipartReader(*boundary, std::move(source));
}

MultipartReader::MultipartReader(std::string boundary, BodySource source)
    : delimiter_("\r\n--" + boundary), source_(std::move(source)), buffer_(new char[kBufferSize]) {
  // The first boundary line may open the body: read as if a line end came before it.
  std::memcpy(buffer_.get(), "\r\n", 2);
  end_ = 2;
}

MultipartReader::MultipartReader(MultipartReader&&) noexcept = default;
MultipartReader& MultipartReader::operator=(MultipartReader&&) noexcept = default;
MultipartReader::~MultipartReader() = default;

// Moves the bytes not taken to the front and reads more behind them. Callers call it only when
// what is buffered cannot decide, which always leaves room.
basekit::Result<void> MultipartReader::Fill() {
  if (ended_) return basekit::Fail(std::string(kCutOff));
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    safe_ -= std::min(safe_, begin_);
    line_scanned_ -= std::min(line_scanned_, begin_);
    begin_ = 0;
  }
  auto got = source_(std::span<char>(buffer_.get() + end_, kBufferSize - end_));
  if (!got) return std::unexpected(got.error());
  if (*got == 0) ended_ = true;
  end_ += *got;
  return {};
}

// Moves safe_ past the content that is known to be content, and says whether a delimiter starts
// there. Content runs up to the first "CRLF--boundary" that is followed by a blank, a line end or
// "--"; bytes at the end of the buffer that may still begin one are held back until more come.
basekit::Result<void> MultipartReader::Scan() {
  safe_ = std::max(safe_, begin_);
  std::size_t from = safe_;
  for (;;) {
    const std::string_view held(buffer_.get(), end_);
    const std::size_t at = held.find(delimiter_, from);
    if (at == std::string_view::npos) {
      // Hold back the longest tail that could begin a delimiter.
      std::size_t keep_from = end_;
      for (std::size_t p = end_ > delimiter_.size() ? end_ - delimiter_.size() + 1 : from; p < end_; ++p) {
        if (p >= from && delimiter_.starts_with(held.substr(p))) {
          keep_from = p;
          break;
        }
      }
      if (keep_from > safe_) {
        safe_ = keep_from;
        return {};
      }
      if (auto filled = Fill(); !filled) return filled;
      from = safe_;
      continue;
    }
    if (at > safe_) {
      safe_ = at;  // the content before a possible delimiter is content in any case
      return {};
    }
    const std::size_t after = at + delimiter_.size();
    if (end_ - after < 2 && !ended_) {
      if (auto filled = Fill(); !filled) return filled;
      from = safe_;
      continue;
    }
    const std::string_view rest = held.substr(after);
    if (rest.empty()) return basekit::Fail(std::string(kCutOff));
    if (IsBlank(rest[0]) || rest[0] == '\r' || rest[0] == '\n' || rest.starts_with("--")) {
      at_delimiter_ = true;
      return {};
    }
    from = at + 1;  // a boundary's text inside the content
  }
}

// Passes over the rest of the current content; true when a delimiter is next.
basekit::Result<bool> MultipartReader::SkipContent() {
  while (!at_delimiter_ || begin_ < safe_) {
    if (begin_ < safe_) {
      begin_ = safe_;
      continue;
    }
    if (auto scanned = Scan(); !scanned) return std::unexpected(scanned.error());
  }
  return true;
}

// Takes the delimiter and the rest of its line; false when it was the closing one.
basekit::Result<bool> MultipartReader::BoundaryLine() {
  begin_ += delimiter_.size();
  at_delimiter_ = false;
  for (;;) {
    const std::string_view rest = Buffered();
    if (rest.starts_with("--")) return false;
    std::size_t i = 0;
    while (i < rest.size() && IsBlank(rest[i])) ++i;
    if (i < rest.size()) {
      std::size_t line_end = 0;
      if (rest[i] == '\n') line_end = i + 1;
      if (rest[i] == '\r' && i + 1 < rest.size()) {
        if (rest[i + 1] != '\n') return basekit::Fail(std::string(kBadBoundaryLine));
        line_end = i + 2;
      }
      if (rest[i] != '\r' && rest[i] != '\n') return basekit::Fail(std::string(kBadBoundaryLine));
      if (line_end > 0) {
        begin_ += line_end;
        return true;
      }
    }
    if (rest.size() >= kHeaderLimit) return basekit::Fail(std::string(kBadBoundaryLine));
    if (auto filled = Fill(); !filled) return std::unexpected(filled.error());
  }
}

// The next header line without its line end (empty: the end of the headers), taken from the buffer.
basekit::Result<std::optional<std::string_view>> MultipartReader::HeaderLine(std::size_t& header_bytes) {
  for (;;) {
    const std::string_view held(buffer_.get(), end_);
    const std::size_t newline = held.find('\n', std::max(line_scanned_, begin_));
    if (newline != std::string_view::npos) {
      header_bytes += newline + 1 - begin_;
      if (header_bytes > kHeaderLimit) break;
      std::string_view line = held.substr(begin_, newline - begin_);
      if (line.ends_with('\r')) line.remove_suffix(1);
      begin_ = newline + 1;
      line_scanned_ = begin_;
      return line;
    }
    line_scanned_ = end_;
    if (header_bytes + (end_ - begin_) > kHeaderLimit) break;
    if (auto filled = Fill(); !filled) return std::unexpected(filled.error());
  }
  return basekit::Fail(basekit::Format("multipart: part headers over %d bytes", kHeaderLimit));
}

basekit::Result<MultipartPart> MultipartReader::Headers() {
  std::size_t header_bytes = 0;
  std::string disposition;
  bool last_was_disposition = false;
  for (;;) {
    auto line = HeaderLine(header_bytes);
    if (!line) return std::unexpected(line.error());
    if ((*line)->empty()) break;
    const std::string_view text = **line;
    if (IsBlank(text.front())) {  // a folded line goes on with the header before it
      if (last_was_disposition) disposition += " " + std::string(basekit::Trim(text));
      continue;
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return basekit::Fail(std::string(kBadHeaderLine));
    last_was_disposition = basekit::EqualFold(basekit::Trim(text.substr(0, colon)), "Content-Disposition");
    if (last_was_disposition) disposition = std::string(basekit::Trim(text.substr(colon + 1)));
  }
  return PartOf(disposition);
}

basekit::Result<std::optional<MultipartPart>> MultipartReader::NextPart() {
  if (state_ == State::kDone) return std::nullopt;
  if (state_ != State::kAtDelimiter) {
    if (auto skipped = SkipContent(); !skipped) return std::unexpected(skipped.error());
  }
  auto more = BoundaryLine();
  if (!more) return std::unexpected(more.error());
  if (!*more) {
    state_ = State::kDone;
    return std::nullopt;
  }
  auto part = Headers();
  if (!part) return std::unexpected(part.error());
  state_ = State::kInPart;
  safe_ = begin_;
  return std::move(*part);
}

basekit::Result<std::string_view> MultipartReader::ReadView(std::size_t most) {
  if (state_ != State::kInPart || most == 0) return std::string_view();
  while (begin_ == safe_) {
    if (at_delimiter_) {
      state_ = State::kAtDelimiter;
      return std::string_view();
    }
    if (auto scanned = Scan(); !scanned) return std::unexpected(scanned.error());
  }
  const std::size_t n = std::min(most, safe_ - begin_);
  const std::string_view content(buffer_.get() + begin_, n);
  begin_ += n;
  return content;
}

basekit::Result<std::size_t> MultipartReader::Read(std::span<char> into) {
  auto content = ReadView(into.size());
  if (!content) return std::unexpected(content.error());
  if (!content->empty()) std::memcpy(into.data(), content->data(), content->size());
  return content->size();
}

}  // namespace serpiogate
