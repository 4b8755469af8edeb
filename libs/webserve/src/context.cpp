/*
 * Carries one request through its handler chain: splits the target into path and raw query, looks
 * up headers, parameters and query values, reads the body and writes the answer through the
 * Exchange. Run installs a chain and Next walks it with an index shared by nested calls. The
 * written_ flag admits a single answer, sent whole by Data or in pieces by BeginBody, WriteBody
 * and FinishBody, or an upgrade. Headers must be set before the head goes out.
 */
#include "webserve/context.h"

#include <array>

#include "basekit/format.h"
#include "basekit/text.h"
#include "webserve/url.h"

namespace webserve {

Context::Context(Exchange& exchange) : exchange_(exchange) {
  auto [path, query] = SplitTarget(exchange.Head().target);
  path_ = std::move(path);
  raw_query_ = std::move(query);
}

// The first match wins. An absent header and an empty one look alike to the caller.
std::string_view Context::Header(std::string_view name) const {
  for (const auto& header : exchange_.Head().headers) {
    if (basekit::EqualFold(header.name, name)) return header.value;
  }
  return {};
}

std::string Context::Param(std::string_view name) const {
  for (const auto& param : params_) {
    // A value with a malformed escape is handed over raw instead of failing the request.
    if (param.name == name) return PathUnescape(param.raw).value_or(param.raw);
  }
  return {};
}

void Context::ParseQueryOnce() const {
  if (!query_) query_ = ParseQuery(raw_query_);
}

// The first of repeated names counts: "a=1&a=2" gives "1" here, and both values from QueryArray.
// Only nullopt means the name is absent; Query turns that into an empty text.
std::optional<std::string> Context::GetQuery(std::string_view name) const {
  ParseQueryOnce();
  for (const auto& [key, value] : *query_) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::string Context::Query(std::string_view name) const { return GetQuery(name).value_or(std::string()); }

std::vector<std::string> Context::QueryArray(std::string_view name) const {
  ParseQueryOnce();
  std::vector<std::string> values;
  for (const auto& [key, value] : *query_) {
    if (key == name) values.push_back(value);
  }
  return values;
}

basekit::Result<std::size_t> Context::ReadBody(std::span<char> into) {
  // An empty buffer also gives 0, but does not mark the body as ended.
  if (body_ended_ || into.empty()) return 0;
  auto got = exchange_.ReadBody(into);
  if (got && *got == 0) body_ended_ = true;
  return got;
}

// Sends the 413 itself, so a caller that gets this error need not answer; a later Data does
// nothing.
basekit::Error Context::RefuseLargeBody() {
  const std::string message = basekit::Format("the request body is larger than %d bytes", kWholeBodyLimit);
  exchange_.EndAfterAnswer();
  Data(413, "application/json; charset=utf-8", basekit::Format(R"({"status":413,"msg":"%s"})", message));
  Abort();
  return basekit::Error(message);
}

basekit::Result<std::string> Context::Body() {
  if (const auto length = basekit::ParseInt(Header("Content-Length"));
      length && static_cast<std::uint64_t>(*length) > kWholeBodyLimit) {
    return std::unexpected(RefuseLargeBody());
  }
  std::string body;
  std::array<char, 16384> chunk;
  for (;;) {
    auto got = ReadBody(chunk);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return body;
    // The declared length may be missing, so the bytes received are counted too, before they are
    // appended. A body of exactly the limit passes.
    if (body.size() + *got > kWholeBodyLimit) return std::unexpected(RefuseLargeBody());
    body.append(chunk.data(), *got);
  }
}

// Replaces a header of the same name in any case, so no name goes out twice; the first spelling
// stays.
void Context::SetHeader(std::string_view name, std::string value) {
  for (auto& header : answer_headers_) {
    if (basekit::EqualFold(header.name, name)) {
      header.value = std::move(value);
      return;
    }
  }
  answer_headers_.push_back({std::string(name), std::move(value)});
}

void Context::Data(int status, std::string_view content_type, std::string_view body) {
  if (written_) return;
  if (!content_type.empty()) SetHeader("Content-Type", std::string(content_type));
  status_ = status;
  written_ = true;
  // A write error means the peer has gone; the server notices on its connection.
  if (!exchange_.WriteHead(status, answer_headers_, body.size())) return;
  if (!body.empty() && !exchange_.WriteBody(body)) return;
  (void)exchange_.FinishBody();
}

basekit::Result<void> Context::BeginBody(int status, std::optional<std::uint64_t> length) {
  if (written_) return basekit::Fail("the answer has already been written");
  status_ = status;
  written_ = true;
  body_finished_ = false;
  return exchange_.WriteHead(status, answer_headers_, length);
}

basekit::Result<void> Context::WriteBody(std::string_view data) { return exchange_.WriteBody(data); }

basekit::Result<void> Context::FinishBody() {
  if (body_finished_) return {};
  body_finished_ = true;
  return exchange_.FinishBody();
}

// Ends a body begun with BeginBody and left open, or, when nothing was written, sends the current
// status with an empty body.
void Context::WriteHeaderNow() {
  if (written_) {
    (void)FinishBody();
    return;
  }
  Data(status_, {}, {});
}

void Context::Next() {
  const auto total = static_cast<std::ptrdiff_t>(middleware_.size() + handlers_.size());
  // A step that calls Next runs the rest of the chain inside itself; the outer loop then finds the
  // index past the end and stops. With two middleware steps and one handler, index 2 is
  // handlers_[0].
  for (++index_; !aborted_ && index_ < total; ++index_) {
    const auto at = static_cast<std::size_t>(index_);
    const Handler& step = at < middleware_.size() ? middleware_[at] : handlers_[at - middleware_.size()];
    step(*this);
  }
}

void Context::Run(std::span<const Handler> middleware, std::span<const Handler> handlers, std::string_view pattern,
                  std::vector<PathParam> params) {
  // The outer chain's state is kept here because a step may start another Run on this context;
  // restored below, the outer Next resumes where it was.
  auto saved_middleware = middleware_;
  auto saved_handlers = handlers_;
  auto saved_index = index_;
  auto saved_aborted = aborted_;
  auto saved_params = std::move(params_);
  auto saved_pattern = std::move(full_path_);

  middleware_ = middleware;
  handlers_ = handlers;
  index_ = -1;
  aborted_ = false;
  params_ = std::move(params);
  full_path_ = std::string(pattern);
  Next();

  middleware_ = saved_middleware;
  handlers_ = saved_handlers;
  index_ = saved_index;
  aborted_ = saved_aborted;
  params_ = std::move(saved_params);
  full_path_ = std::move(saved_pattern);
}

basekit::Result<std::shared_ptr<WebSocketConnection>> Context::Upgrade() {
  if (written_) return basekit::Fail("websocket: the answer has already been written");
  written_ = true;
  return exchange_.Upgrade();
}

}  // namespace webserve
