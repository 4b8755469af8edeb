#pragma once
// One HTTP request on its way through the middleware chain to its handler, and its answer.
//
// Handlers and middleware steps take a Context. A step calls Next() to run the rest of the chain
// and may act after it returns (the access log); any step may Abort() to stop the chain. The answer
// is written once: Data() writes status, headers and body at once; Status() only sets the status of
// an answer that has no body, which the server writes when the chain ends.
//
// A Context is used by one task at a time: the worker that runs the request.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "basekit/error.h"
#include "webserve/handler.h"

namespace webserve {

struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;

// What the server knows of a request before its body is read.
struct RequestHead {
  std::string method;
  std::string target;  // as sent: the path and the query, still percent-encoded
  int version = 11;    // 10 for HTTP/1.0, 11 for HTTP/1.1
  Headers headers;
  std::string peer;    // the connection's peer IP address, "127.0.0.1" or "::1"
};

class WebSocketConnection;

// The transport of one request. The HTTP server implements it on its connection; tests implement
// it in memory.
class Exchange {
 public:
  virtual ~Exchange() = default;
  virtual const RequestHead& Head() const = 0;
  // The next bytes of the body, at most into.size(); 0 at the end of the body.
  virtual basekit::Result<std::size_t> ReadBody(std::span<char> into) = 0;
  // Starts the answer. `length` is the body's size, or nullopt for a body of unknown size (sent in
  // chunks). An answer to HEAD sends no body, whatever is written.
  virtual basekit::Result<void> WriteHead(int status, const Headers& headers, std::optional<std::uint64_t> length) = 0;
  virtual basekit::Result<void> WriteBody(std::string_view data) = 0;
  virtual basekit::Result<void> FinishBody() = 0;
  // Takes the connection over as a websocket and answers the handshake. When the request is no
  // websocket handshake, the answer (an error status) has been written and the error says why.
  virtual basekit::Result<std::shared_ptr<WebSocketConnection>> Upgrade() = 0;
  // The rest of the body will not be read: the connection ends after the answer.
  virtual void EndAfterAnswer() {}
};

// The largest body read whole (Body()); a body streamed with ReadBody has no limit. A full device
// preset is a few hundred KB at most.
inline constexpr std::uint64_t kWholeBodyLimit = 16 * 1024 * 1024;

// A path parameter as the router bound it: the raw (still percent-encoded) segment text. The name
// points into the route's pattern, which lives as long as the router.
struct PathParam {
  std::string_view name;
  std::string raw;
};

class Context {
 public:
  explicit Context(Exchange& exchange);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // ---- The request -------------------------------------------------------------------------------
  const std::string& Method() const { return exchange_.Head().method; }
  // The path as sent, still percent-encoded; "/" after the fallback has taken the request.
  const std::string& Path() const { return path_; }
  const std::string& RawQuery() const { return raw_query_; }
  // The pattern of the route that matched ("/dsp/:section/:channel"), empty when none did.
  const std::string& FullPath() const { return full_path_; }
  // The connection's peer address: the key of the rate limit and the client of the access log.
  const std::string& ClientIP() const { return exchange_.Head().peer; }
  const RequestHead& Head() const { return exchange_.Head(); }
  // The first value of a request header (any letter case), empty when absent.
  std::string_view Header(std::string_view name) const;

  // A path parameter by name, percent-decoded; empty when the route has none of that name.
  std::string Param(std::string_view name) const;
  // A query parameter by name: its first value, decoded ('+' is a blank); empty when absent.
  std::string Query(std::string_view name) const;
  std::optional<std::string> GetQuery(std::string_view name) const;
  // Every value of a repeated query parameter, in order.
  std::vector<std::string> QueryArray(std::string_view name) const;

  // The body in pieces, for bodies of any size: the next bytes, 0 at the end.
  basekit::Result<std::size_t> ReadBody(std::span<char> into);
  // The rest of the body as one text. A body over kWholeBodyLimit is answered 413 with an error
  // body, the rest of it is left unread and the connection ends after the answer.
  basekit::Result<std::string> Body();

  // ---- The answer --------------------------------------------------------------------------------
  // Sets a response header, replacing an earlier value of the same name.
  void SetHeader(std::string_view name, std::string value);
  // The status of an answer without body; written when the chain ends, unless a body was written.
  void Status(int status) { status_ = status; }
  // Writes the whole answer at once.
  void Data(int status, std::string_view content_type, std::string_view body);
  // A body written in pieces: BeginBody (with the body's size when known), WriteBody..., FinishBody.
  basekit::Result<void> BeginBody(int status, std::optional<std::uint64_t> length);
  basekit::Result<void> WriteBody(std::string_view data);
  basekit::Result<void> FinishBody();
  // Whether the answer has started (its status line is on its way).
  bool Written() const { return written_; }
  int StatusCode() const { return status_; }
  // Writes the status set by Status() with an empty body, when nothing was written yet.
  void WriteHeaderNow();

  // ---- The chain ---------------------------------------------------------------------------------
  void Next();
  void Abort() { aborted_ = true; }
  bool IsAborted() const { return aborted_; }
  void AbortWithStatus(int status) {
    Status(status);
    WriteHeaderNow();
    Abort();
  }

  // ---- Websockets --------------------------------------------------------------------------------
  // Takes the connection over as a websocket (see Exchange::Upgrade). Afterwards nothing more is
  // written on this request.
  basekit::Result<std::shared_ptr<WebSocketConnection>> Upgrade();

  // ---- For the router ----------------------------------------------------------------------------
  // Runs `middleware` then `handlers` as one chain, with the route's pattern and parameters.
  // Re-entrant: the fallback runs the chain again from inside a handler; the outer chain resumes
  // where it stood afterwards.
  void Run(std::span<const Handler> middleware, std::span<const Handler> handlers, std::string_view pattern,
           std::vector<PathParam> params);
  void SetPath(std::string path) { path_ = std::move(path); }
  bool FallbackTaken() const { return fallback_taken_; }
  void TakeFallback() { fallback_taken_ = true; }

 private:
  void ParseQueryOnce() const;
  basekit::Error RefuseLargeBody();

  Exchange& exchange_;
  std::string path_;
  std::string raw_query_;
  std::string full_path_;
  std::vector<PathParam> params_;
  mutable std::optional<std::vector<std::pair<std::string, std::string>>> query_;

  std::span<const Handler> middleware_;
  std::span<const Handler> handlers_;
  std::ptrdiff_t index_ = -1;  // the step running now
  bool aborted_ = false;
  bool fallback_taken_ = false;

  int status_ = 200;
  Headers answer_headers_;
  bool written_ = false;
  bool body_finished_ = true;
  bool body_ended_ = false;
};

}  // namespace webserve
