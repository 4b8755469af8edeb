#include "webserve/server.h"

#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <array>
#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "basekit/format.h"
#include "basekit/logger.h"
#include "basekit/text.h"
#include "webserve/beast_websocket.h"
#include "webserve/context.h"
#include "webserve/router.h"
#include "webserve/url.h"
#include "webserve/worker_pool.h"

namespace webserve {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

// A request header section beyond this size, or a field (name or value) beyond the next, is
// refused with 431 and the connection closed.
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
constexpr std::size_t kFieldLimit = 8 * 1024;
// A body the handler left unread is skipped up to this size to keep the connection; beyond it the
// connection is closed after the answer.
constexpr std::size_t kDrainLimit = 256 * 1024;
// The start of a body, up to this size, is read on the I/O threads before the request goes to a
// worker: a client that sends a header and then nothing holds no worker. The buffer grows only as
// bytes arrive.
constexpr std::size_t kPrefetchLimit = 16 * 1024;
// A body read in pieces (ReadBody) is read from the connection at most this much at a time.
constexpr std::size_t kBodyReadSize = 64 * 1024;
// The first read of a request's header, on the I/O thread's stack; a longer header is read on.
constexpr std::size_t kFirstRead = 4096;
// The header of an answer whose body is known and at most this big waits for its body, so that both
// leave in one write and one packet: the client wakes once per answer, not twice.
constexpr std::uint64_t kCoalesceLimit = 64 * 1024;
// After a refusal the connection is closed for writing and what the peer still sends is read and
// dropped, up to this much or this long, so that the peer reads the answer before the close (a
// close with unread data resets the connection, and the answer may be lost with it).
constexpr std::size_t kLingerBytes = 256 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(2);
// How often the deadlines of the connections are looked at.
constexpr auto kSweepPeriod = std::chrono::seconds(1);
// Once this many fewer connections are open than at their peak, the sweep trims malloc's arenas.
constexpr std::size_t kTrimAfter = 256;
constexpr int kTrims = 5;
// Accepting pauses this long when the process is out of descriptors, doubling up to the next.
constexpr auto kAcceptPauseFirst = std::chrono::milliseconds(50);
constexpr auto kAcceptPauseMost = std::chrono::seconds(1);

std::string Lower(const std::string& text) { return basekit::ToLower(text); }

basekit::Error IoError(std::string_view op, const error_code& ec) {
  return basekit::Error(basekit::Format("%s: %s", op, Lower(ec.message())));
}

// What the peer sent cannot be a body (a malformed chunk, say), as against a connection that ended.
bool IsMalformedBody(const error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_chunk).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

template <class Request>
bool HasLongField(const Request& request) {
  for (const auto& field : request) {
    if (field.name_string().size() > kFieldLimit || field.value().size() > kFieldLimit) return true;
  }
  return false;
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// The socket for the blocking reads and writes of a worker: each waits at most `stall` for the
// peer to make progress, then fails with timed_out. The socket is in non-blocking mode.
class StallingStream {
 public:
  StallingStream(tcp::socket& socket, std::chrono::milliseconds stall) : socket_(socket), stall_(stall) {}

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    error_code ec;
    const std::size_t got = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return got;
  }

  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    error_code ec;
    const std::size_t put = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return put;
  }

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, error_code& ec) {
    for (;;) {
      const std::size_t got = socket_.read_some(buffers, ec);
      if (ec != asio::error::would_block && ec != asio::error::try_again) return got;
      if (!Wait(POLLIN, ec)) return 0;
    }
  }

  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, error_code& ec) {
    for (;;) {
      const std::size_t put = socket_.write_some(buffers, ec);
      if (ec != asio::error::would_block && ec != asio::error::try_again) return put;
      if (!Wait(POLLOUT, ec)) return 0;
    }
  }

 private:
  bool Wait(short events, error_code& ec) {
    pollfd descriptor{socket_.native_handle(), events, 0};
    for (;;) {
      const int ready = ::poll(&descriptor, 1, static_cast<int>(stall_.count()));
      if (ready > 0) {
        ec = {};
        return true;
      }
      if (ready < 0 && errno == EINTR) continue;
      ec = ready == 0 ? asio::error::timed_out : error_code(errno, boost::system::system_category());
      return false;
    }
  }

  tcp::socket& socket_;
  std::chrono::milliseconds stall_;
};

class Session;

}  // namespace

struct Server::Impl {
  Impl(const Router& router, basekit::Logger& log, const ServerOptions& options)
      : router(router),
        log(log),
        options(options),
        io(std::max(1, options.io_threads)),
        acceptor(io),
        workers(WorkerLimits{.threads = std::max<std::size_t>(1, options.workers), .queued = options.queued}) {}

  void Accept();
  void OnAccept(const error_code& ec, tcp::socket socket);
  void RunIo();
  // Counts the connection in, or refuses it: false when its address has its share already.
  bool Admit(const std::shared_ptr<Session>& session, const std::string& peer);
  void Leave(std::list<std::weak_ptr<Session>>::iterator entry, const std::string& peer);
  void Sweep();

  const Router& router;
  basekit::Logger& log;
  const ServerOptions options;

  // The connections open now, for their deadlines and the bound per client address. Before the
  // I/O context: the connections its handlers still hold leave the list as the context goes.
  std::mutex connections_mutex;
  std::list<std::weak_ptr<Session>> connections;
  std::map<std::string, std::size_t, std::less<>> per_peer;
  bool sweeping = false;
  std::size_t connections_peak = 0;  // since the last trim
  int trims_left = 0;

  asio::io_context io;
  tcp::acceptor acceptor;
  int port = 0;
  WorkerPool workers;
  std::vector<std::thread> threads;
  std::mutex stop_mutex;
  bool stopped = false;
  asio::steady_timer accept_retry{io};
  std::chrono::milliseconds accept_pause{0};
  asio::steady_timer sweep_timer{io};
};

namespace {

// One connection. Between requests it waits on the I/O threads: for the first byte of the next
// header (the idle deadline), for the rest of the header (the header deadline), for the start of
// the body (the stall deadline). Then a worker owns it until the answer is out. A deadline is set
// only while the I/O threads own the connection; the server's sweep closes a connection whose
// deadline has passed.
class Session : public std::enable_shared_from_this<Session>, public Exchange {
 public:
  Session(Server::Impl& server, tcp::socket socket, std::string peer)
      : server_(server), socket_(std::move(socket)) {
    head_.peer = std::move(peer);
  }
  ~Session() override {
    if (admitted_) server_.Leave(entry_, head_.peer);
  }

  void Admitted(std::list<std::weak_ptr<Session>>::iterator entry) {
    entry_ = entry;
    admitted_ = true;
  }

  // Waits for the next request. Called on the strand, or on the worker that owns the connection
  // between two requests: nothing else uses the connection then.
  void ReadHeader() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(boost::none);  // an upload has no size limit; handlers read it in pieces
    if (buffer_.size() > 0) {
      ParseHeader();  // the next request came with the last one
      return;
    }
    // An idle connection holds no buffer: it waits for bytes, then reads what came into a buffer
    // of that size. The first read most often brings the whole header, which is then parsed
    // without another turn of the I/O loop.
    buffer_.clear();
    buffer_.shrink_to_fit();
    SetDeadline(server_.options.idle_time);
    WaitForRequest();
  }

  // On the strand, from the sweep: closes the connection when its deadline has passed.
  void Expire() {
    const auto deadline = deadline_.load(std::memory_order_acquire);
    if (deadline == 0 || NowMs() < deadline) return;
    deadline_.store(0, std::memory_order_relaxed);
    Shutdown();  // the wait or read in flight ends with an error and lets the connection go
  }

  bool Overdue(std::int64_t now) const {
    const auto deadline = deadline_.load(std::memory_order_acquire);
    return deadline != 0 && now >= deadline;
  }

  asio::any_io_executor Executor() { return socket_.get_executor(); }

  void Refuse(std::string_view status_line) { RefuseRaw(status_line, false); }

  const RequestHead& Head() const override { return head_; }
  basekit::Result<std::size_t> ReadBody(std::span<char> into) override;
  basekit::Result<void> WriteHead(int status, const Headers& headers, std::optional<std::uint64_t> length) override;
  basekit::Result<void> WriteBody(std::string_view data) override;
  basekit::Result<void> FinishBody() override;
  basekit::Result<std::shared_ptr<WebSocketConnection>> Upgrade() override;
  void EndAfterAnswer() override { keep_alive_ = false; }

 private:
  void SetDeadline(std::chrono::seconds from_now) {
    deadline_.store(NowMs() + std::chrono::duration_cast<std::chrono::milliseconds>(from_now).count(),
                    std::memory_order_release);
  }
  void ClearDeadline() { deadline_.store(0, std::memory_order_release); }
  StallingStream Blocking() { return StallingStream(socket_, server_.options.stall_time); }

  void WaitForRequest();
  void ReadWhatCame();
  void ParseHeader();
  void OnHeader(error_code ec);
  void Prefetch();
  void OnPrefetch(error_code ec, std::size_t room);
  void Dispatch();
  void Handle();      // on a worker
  void Serve();       // on a worker
  void RefuseRaw(std::string_view status_line, bool on_worker);
  void Drain();
  void Shutdown();
  void Linger();
  void DropInput(std::size_t dropped);
  basekit::Result<void> SendContinue();
  basekit::Result<void> Send(std::string_view first, std::string_view second = {});
  basekit::Result<void> FlushHead();

  Server::Impl& server_;
  tcp::socket socket_;
  std::list<std::weak_ptr<Session>>::iterator entry_;
  bool admitted_ = false;
  std::atomic<std::int64_t> deadline_{0};  // steady milliseconds; 0: none
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::buffer_body>> parser_;
  RequestHead head_;
  std::string prefetched_;         // the start of the body, read before the request went to a worker
  std::size_t prefetch_taken_ = 0;
  bool keep_alive_ = true;
  bool expect_continue_ = false;
  bool continue_sent_ = false;
  bool head_only_ = false;   // HEAD, 1xx, 204, 304: no body goes out
  bool chunked_ = false;
  std::optional<std::uint64_t> length_;
  std::uint64_t sent_ = 0;
  bool broken_ = false;      // a read or write failed, or the answer cannot be delimited
  std::string pending_head_; // a header held back to go out with the first piece of its body
  bool answered_ = false;    // the answer's header has been written
  bool malformed_body_ = false;
  bool upgraded_ = false;
  std::optional<asio::steady_timer> linger_timer_;
  std::unique_ptr<std::array<char, 4096>> dropped_;  // only while lingering
};

void Session::WaitForRequest() {
  socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
    if (ec) return self->Shutdown();
    self->ReadWhatCame();
  });
}

void Session::ReadWhatCame() {
  std::array<char, kFirstRead> chunk;
  ssize_t got;
  do {
    got = ::recv(socket_.native_handle(), chunk.data(), chunk.size(), MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    WaitForRequest();
    return;
  }
  if (got <= 0) {  // the peer has gone
    Shutdown();
    return;
  }
  asio::buffer_copy(buffer_.prepare(static_cast<std::size_t>(got)), asio::buffer(chunk.data(), static_cast<std::size_t>(got)));
  buffer_.commit(static_cast<std::size_t>(got));
  ParseHeader();
}

void Session::ParseHeader() {
  SetDeadline(server_.options.header_time);
  error_code ec;
  buffer_.consume(parser_->put(buffer_.data(), ec));
  if (ec != http::error::need_more || parser_->is_header_done()) {
    OnHeader(ec);
    return;
  }
  http::async_read_header(socket_, buffer_, *parser_,
                          [self = shared_from_this()](error_code ec, std::size_t) { self->OnHeader(ec); });
}

void Session::OnHeader(error_code ec) {
  if (ec) {
    if (ec == http::error::end_of_stream || ec == asio::error::operation_aborted || ec == asio::error::eof ||
        ec == asio::error::connection_reset || ec == asio::error::bad_descriptor || buffer_.size() == 0) {
      Shutdown();
      return;
    }
    RefuseRaw(ec == http::error::header_limit ? "431 Request Header Fields Too Large" : "400 Bad Request", false);
    return;
  }
  auto& request = parser_->get();
  if (HasLongField(request)) {
    RefuseRaw("431 Request Header Fields Too Large", false);
    return;
  }
  head_.method = std::string(request.method_string());
  head_.target = std::string(request.target());
  head_.version = request.version();
  head_.headers.clear();
  for (const auto& field : request) head_.headers.push_back({std::string(field.name_string()), std::string(field.value())});
  keep_alive_ = request.keep_alive();
  expect_continue_ = basekit::EqualFold(request[http::field::expect], "100-continue");
  continue_sent_ = false;
  head_only_ = false;
  chunked_ = false;
  length_.reset();
  sent_ = 0;
  broken_ = false;
  pending_head_.clear();
  answered_ = false;
  malformed_body_ = false;
  prefetched_.clear();
  prefetch_taken_ = 0;
  const auto declared = parser_->content_length();
  if (parser_->is_done() || (expect_continue_ && (!declared || *declared > kPrefetchLimit)) ||
      (declared && *declared > kWholeBodyLimit)) {
    // No body; or a large one the client sends only once asked, and the handler decides whether to
    // ask; or one only a streaming handler takes, which the others refuse at once.
    Dispatch();
    return;
  }
  if (expect_continue_) {
    continue_sent_ = true;
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this()](error_code write, std::size_t) {
                        if (write) return self->Shutdown();
                        self->Prefetch();
                      });
    return;
  }
  Prefetch();
}

void Session::Prefetch() {
  if (parser_->is_done() || prefetched_.size() >= kPrefetchLimit) {
    Dispatch();
    return;
  }
  SetDeadline(server_.options.stall_time);
  // Bytes of the body that came with the header are taken from the buffer at once; for the rest,
  // room is made only once they are there.
  const auto read = [self = shared_from_this()] {
    error_code ignored;
    const std::size_t there = self->buffer_.size() + self->socket_.available(ignored);
    const std::size_t at = self->prefetched_.size();
    const std::size_t room = std::min(kPrefetchLimit - at, std::max<std::size_t>(there, 1024));
    self->prefetched_.resize(at + room);
    auto& body = self->parser_->get().body();
    body.data = self->prefetched_.data() + at;
    body.size = room;
    http::async_read_some(self->socket_, self->buffer_, *self->parser_,
                          [self, room](error_code ec, std::size_t) { self->OnPrefetch(ec, room); });
  };
  if (buffer_.size() > 0) {
    read();
    return;
  }
  socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this(), read](error_code ec) {
    if (ec) return self->Shutdown();
    read();
  });
}

void Session::OnPrefetch(error_code ec, std::size_t room) {
  const std::size_t got = room - parser_->get().body().size;
  prefetched_.resize(prefetched_.size() - room + got);
  if (ec == http::error::need_buffer) ec = {};
  if (ec && IsMalformedBody(ec)) {
    RefuseRaw("400 Bad Request", false);
    return;
  }
  if (ec) {
    Shutdown();
    return;
  }
  Prefetch();
}

void Session::Dispatch() {
  ClearDeadline();
  if (!server_.workers.TrySubmit([self = shared_from_this()] { self->Handle(); })) {
    RefuseRaw("503 Service Unavailable", false);
  }
}

void Session::RefuseRaw(std::string_view status_line, bool on_worker) {
  auto text = std::make_shared<std::string>(basekit::Format(
      "HTTP/1.1 %s\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n%s", status_line,
      status_line));
  answered_ = true;
  keep_alive_ = false;
  ClearDeadline();
  if (on_worker) {
    auto stream = Blocking();
    error_code ec;
    asio::write(stream, asio::buffer(*text), ec);
    if (ec) broken_ = true;
    return;
  }
  asio::async_write(socket_, asio::buffer(*text), [self = shared_from_this(), text](error_code ec, std::size_t) {
    if (ec) {
      self->Shutdown();
    } else {
      self->Linger();
    }
  });
}

void Session::Linger() {
  error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  if (ec) {
    Shutdown();
    return;
  }
  dropped_ = std::make_unique<std::array<char, 4096>>();
  linger_timer_.emplace(socket_.get_executor());
  linger_timer_->expires_after(kLingerTime);
  linger_timer_->async_wait([self = shared_from_this()](error_code wait) {
    if (!wait) self->Shutdown();
  });
  DropInput(0);
}

void Session::DropInput(std::size_t dropped) {
  socket_.async_read_some(asio::buffer(*dropped_), [self = shared_from_this(), dropped](error_code ec, std::size_t got) {
    if (ec || dropped + got > kLingerBytes) {
      self->linger_timer_->cancel();
      self->Shutdown();
      return;
    }
    self->DropInput(dropped + got);
  });
}

void Session::Handle() {
  // Whatever a request throws ends its connection and nothing else.
  try {
    Serve();
  } catch (const std::exception& fault) {
    server_.log.Error("http: request %s %s failed: %s", head_.method, head_.target.substr(0, 200), fault.what());
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Shutdown(); });
  } catch (...) {
    server_.log.Error("http: request %s %s failed", head_.method, head_.target.substr(0, 200));
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Shutdown(); });
  }
}

void Session::Serve() {
  const auto [path, query] = SplitTarget(head_.target);
  if (!path.starts_with('/') || !PathUnescape(path)) {
    RefuseRaw("400 Bad Request", true);
  } else {
    Context context(*this);
    server_.router.Dispatch(context);
    if (upgraded_) return;  // the websocket owns the connection now
    if (malformed_body_ && !answered_) {
      RefuseRaw("400 Bad Request", true);
    } else {
      context.WriteHeaderNow();
    }
    if (length_ && sent_ != *length_) broken_ = true;  // the peer could not tell where the answer ends
  }
  if (!broken_ && keep_alive_) Drain();
  if (broken_) {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Shutdown(); });
    return;
  }
  if (!keep_alive_) {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Linger(); });
    return;
  }
  // Nothing else uses the connection now, so the worker starts the next read itself: no hop to an
  // I/O thread, which the reactor wakes only once the next header arrives.
  ReadHeader();
}

void Session::Drain() {
  if (parser_->is_done()) return;
  if (expect_continue_ && !continue_sent_) {
    // The client waits for our word before it sends the body: it will not come.
    broken_ = true;
    return;
  }
  std::vector<char> sink(16384);
  std::size_t skipped = 0;
  while (!parser_->is_done() || prefetch_taken_ < prefetched_.size()) {
    if (skipped > kDrainLimit) {
      broken_ = true;
      return;
    }
    auto got = ReadBody(sink);
    if (!got || *got == 0) return;
    skipped += *got;
  }
}

void Session::Shutdown() {
  ClearDeadline();
  error_code ec;
  socket_.shutdown(tcp::socket::shutdown_both, ec);
  socket_.close(ec);
}

basekit::Result<void> Session::SendContinue() {
  continue_sent_ = true;
  static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  auto stream = Blocking();
  error_code ec;
  asio::write(stream, asio::buffer(kContinue.data(), kContinue.size()), ec);
  if (ec) {
    broken_ = true;
    return basekit::Fail(IoError("write", ec));
  }
  return {};
}

basekit::Result<std::size_t> Session::ReadBody(std::span<char> into) {
  if (broken_) return basekit::Fail("the connection is closed");
  if (auto flushed = FlushHead(); !flushed) return std::unexpected(flushed.error());
  if (prefetch_taken_ < prefetched_.size()) {
    const std::size_t n = std::min(into.size(), prefetched_.size() - prefetch_taken_);
    std::copy_n(prefetched_.data() + prefetch_taken_, n, into.data());
    prefetch_taken_ += n;
    return n;
  }
  if (expect_continue_ && !continue_sent_) {
    if (auto sent = SendContinue(); !sent) return std::unexpected(sent.error());
  }
  auto stream = Blocking();
  // The parser reads as much as the connection's buffer has room for; the few KiB the header left
  // would cost a read per few KiB of a large upload. The room is given back once the connection idles.
  buffer_.reserve(buffer_.size() + std::min(into.size(), kBodyReadSize));
  while (!parser_->is_done()) {
    auto& body = parser_->get().body();
    body.data = into.data();
    body.size = into.size();
    error_code ec;
    http::read(stream, buffer_, *parser_, ec);
    if (ec == http::error::need_buffer) ec = {};
    if (ec && IsMalformedBody(ec)) {
      // The answer can still go out, but the connection cannot carry another request.
      malformed_body_ = true;
      keep_alive_ = false;
      return basekit::Fail(IoError("read", ec));
    }
    if (ec) {
      broken_ = true;
      return basekit::Fail(IoError("read", ec));
    }
    const std::size_t got = into.size() - body.size;
    if (got > 0) return got;
  }
  return 0;
}

basekit::Result<void> Session::WriteHead(int status, const Headers& headers, std::optional<std::uint64_t> length) {
  answered_ = true;
  http::response<http::empty_body> response{static_cast<http::status>(status), head_.version};
  for (const auto& header : headers) {
    if (header.name.size() > kFieldLimit || header.value.size() > kFieldLimit) {
      broken_ = true;
      return basekit::Fail(basekit::Format("write: the header field %s is too long", header.name.substr(0, 64)));
    }
    response.insert(header.name, header.value);
  }
  const bool no_body = status < 200 || status == 204 || status == 304;
  head_only_ = no_body || head_.method == "HEAD";
  if (no_body) {
    length_ = 0;
  } else if (length) {
    response.content_length(*length);
    length_ = head_only_ ? 0 : *length;
  } else if (head_.version >= 11) {
    response.chunked(true);
    chunked_ = !head_only_;
  } else {
    keep_alive_ = false;  // HTTP/1.0: the end of the connection ends the body
  }
  response.keep_alive(keep_alive_);
  http::response_serializer<http::empty_body> serializer{response};
  serializer.split(true);
  std::string head;
  error_code ec;
  while (!serializer.is_header_done() && !ec) {
    serializer.next(ec, [&](error_code&, const auto& buffers) {
      for (const auto buffer : beast::buffers_range_ref(buffers)) head.append(static_cast<const char*>(buffer.data()), buffer.size());
      serializer.consume(beast::buffer_bytes(buffers));
    });
  }
  if (ec) {
    broken_ = true;
    return basekit::Fail(IoError("write", ec));
  }
  if (!chunked_ && length_ && *length_ <= kCoalesceLimit) {
    pending_head_ = std::move(head);
    return {};
  }
  return Send(head);
}

basekit::Result<void> Session::Send(std::string_view first, std::string_view second) {
  const std::array<asio::const_buffer, 2> buffers = {asio::buffer(first.data(), first.size()),
                                                     asio::buffer(second.data(), second.size())};
  auto stream = Blocking();
  error_code ec;
  asio::write(stream, buffers, ec);
  if (ec) {
    broken_ = true;
    return basekit::Fail(IoError("write", ec));
  }
  return {};
}

basekit::Result<void> Session::FlushHead() {
  if (pending_head_.empty()) return {};
  const std::string head = std::move(pending_head_);
  pending_head_.clear();
  return Send(head);
}

basekit::Result<void> Session::WriteBody(std::string_view data) {
  if (broken_) return basekit::Fail("the connection is closed");
  if (head_only_ || data.empty()) return {};
  if (!pending_head_.empty()) {
    const std::string head = std::move(pending_head_);
    pending_head_.clear();
    if (auto sent = Send(head, data); !sent) return sent;
    sent_ += data.size();
    return {};
  }
  auto stream = Blocking();
  error_code ec;
  if (chunked_) {
    asio::write(stream, http::make_chunk(asio::buffer(data.data(), data.size())), ec);
  } else {
    asio::write(stream, asio::buffer(data.data(), data.size()), ec);
  }
  if (ec) {
    broken_ = true;
    return basekit::Fail(IoError("write", ec));
  }
  sent_ += data.size();
  return {};
}

basekit::Result<void> Session::FinishBody() {
  if (broken_) return basekit::Fail("the connection is closed");
  if (auto flushed = FlushHead(); !flushed) return flushed;
  if (!chunked_) return {};
  chunked_ = false;
  auto stream = Blocking();
  error_code ec;
  asio::write(stream, http::make_chunk_last(), ec);
  if (ec) {
    broken_ = true;
    return basekit::Fail(IoError("write", ec));
  }
  return {};
}

basekit::Result<std::shared_ptr<WebSocketConnection>> Session::Upgrade() {
  if (!beast::websocket::is_upgrade(parser_->get())) {
    // Not a handshake at all: a plain answer, and the connection goes on serving.
    static constexpr std::string_view kBody = "Bad Request\n";
    const Headers headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
    if (WriteHead(400, headers, kBody.size())) (void)WriteBody(kBody);
    return basekit::Fail("websocket: the request is no websocket handshake: it asks for no upgrade to websocket");
  }
  error_code ignored;
  socket_.non_blocking(false, ignored);  // the websocket's handshake blocks
  auto connection = AcceptWebSocket(std::move(socket_), parser_->get(), server_.workers);
  upgraded_ = true;  // the socket has gone to the websocket code, whatever came of it
  return connection;
}

std::string PeerAddress(const tcp::socket& socket) {
  error_code ec;
  const auto endpoint = socket.remote_endpoint(ec);
  if (ec) return {};
  auto address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address.to_string();
}

bool OutOfDescriptors(const error_code& ec) {
  return ec == asio::error::no_descriptors || ec == error_code(ENFILE, boost::system::system_category());
}

}  // namespace

void Server::Impl::Accept() {
  acceptor.async_accept(asio::make_strand(io), [this](error_code ec, tcp::socket socket) { OnAccept(ec, std::move(socket)); });
}

void Server::Impl::OnAccept(const error_code& ec, tcp::socket socket) {
  if (ec == asio::error::operation_aborted) return;
  if (ec) {
    // Out of descriptors, say: pause, longer each time, rather than spin; one line per episode.
    if (accept_pause.count() == 0) {
      log.Warning("http: accept error: %s; pausing new connections", Lower(ec.message()));
      accept_pause = kAcceptPauseFirst;
    } else {
      accept_pause = std::min<std::chrono::milliseconds>(accept_pause * 2, kAcceptPauseMost);
    }
    if (!OutOfDescriptors(ec)) accept_pause = kAcceptPauseFirst;
    accept_retry.expires_after(accept_pause);
    accept_retry.async_wait([this](error_code wait) {
      if (!wait) Accept();
    });
    return;
  }
  if (accept_pause.count() != 0) {
    log.Info("http: accepting new connections again");
    accept_pause = std::chrono::milliseconds(0);
  }
  error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  socket.set_option(asio::socket_base::keep_alive(true), ignored);
  socket.non_blocking(true, ignored);  // the workers' reads and writes wait in poll, with a stall deadline
  std::string peer = PeerAddress(socket);
  auto session = std::make_shared<Session>(*this, std::move(socket), peer);
  if (Admit(session, peer)) {
    asio::dispatch(session->Executor(), [session] { session->ReadHeader(); });
  } else {
    asio::dispatch(session->Executor(), [session] { session->Refuse("503 Service Unavailable"); });
  }
  Accept();
}

bool Server::Impl::Admit(const std::shared_ptr<Session>& session, const std::string& peer) {
  std::lock_guard lock(connections_mutex);
  auto& count = per_peer[peer];
  if (count >= options.per_client) {
    if (count == 0) per_peer.erase(peer);
    return false;
  }
  ++count;
  session->Admitted(connections.insert(connections.end(), session));
  connections_peak = std::max(connections_peak, connections.size());
  if (!sweeping) {
    sweeping = true;
    sweep_timer.expires_after(kSweepPeriod);
    sweep_timer.async_wait([this](error_code ec) {
      if (!ec) Sweep();
    });
  }
  return true;
}

void Server::Impl::Leave(std::list<std::weak_ptr<Session>>::iterator entry, const std::string& peer) {
  std::lock_guard lock(connections_mutex);
  connections.erase(entry);
  if (auto count = per_peer.find(peer); count != per_peer.end() && --count->second == 0) per_peer.erase(count);
}

void Server::Impl::Sweep() {
  std::vector<std::shared_ptr<Session>> overdue;
  bool trim = false;
  {
    std::lock_guard lock(connections_mutex);
    // After a burst of connections has gone, the memory they used goes back to the system: malloc
    // keeps freed memory in its arenas otherwise. The workers of the burst end a little later and
    // free theirs, so the trim is made for a few sweeps.
    const std::size_t open = connections.size();
    if (open + kTrimAfter <= connections_peak) {
      connections_peak = open;
      trims_left = kTrims;
    }
    trim = trims_left > 0;
    if (trim) --trims_left;
    const auto now = NowMs();
    for (const auto& weak : connections) {
      auto session = weak.lock();
      if (session && session->Overdue(now)) overdue.push_back(std::move(session));
    }
    if (connections.empty() && trims_left == 0) {
      sweeping = false;
    } else {
      sweep_timer.expires_after(kSweepPeriod);
      sweep_timer.async_wait([this](error_code ec) {
        if (!ec) Sweep();
      });
    }
  }
  for (auto& session : overdue) {
    asio::post(session->Executor(), [session] { session->Expire(); });
  }
  if (trim) ::malloc_trim(0);
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { Stop(); }

basekit::Result<std::unique_ptr<Server>> Server::Listen(const Router& router, basekit::Logger& log,
                                                        const ServerOptions& options) {
  auto impl = std::make_unique<Impl>(router, log, options);
  const std::string shown = basekit::Format("%s:%d", options.host, options.port);
  const auto port = static_cast<unsigned short>(options.port);
  std::vector<tcp::endpoint> candidates;
  if (options.host.empty()) {
    candidates = {tcp::endpoint(tcp::v6(), port), tcp::endpoint(tcp::v4(), port)};
  } else {
    error_code ec;
    const auto address = asio::ip::make_address(options.host, ec);
    if (ec) return basekit::Fail(basekit::Format("listen tcp %s: %s", shown, Lower(ec.message())));
    candidates = {tcp::endpoint(address, port)};
  }
  error_code ec;
  std::string step;
  for (const auto& endpoint : candidates) {
    auto& acceptor = impl->acceptor;
    error_code close_ec;
    if (acceptor.is_open()) acceptor.close(close_ec);
    step = "socket";
    acceptor.open(endpoint.protocol(), ec);
    if (ec) continue;  // no IPv6 on this machine: IPv4 alone
    if (endpoint.protocol() == tcp::v6() && options.host.empty()) acceptor.set_option(asio::ip::v6_only(false), ec);
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    step = "bind";
    acceptor.bind(endpoint, ec);
    if (ec) break;  // the port is taken: IPv4 would say the same
    step = "listen";
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    break;
  }
  if (ec) return basekit::Fail(basekit::Format("listen tcp %s: %s: %s", shown, step, Lower(ec.message())));
  impl->port = impl->acceptor.local_endpoint().port();
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

int Server::Port() const { return impl_->port; }

WorkerPool& Server::Workers() { return impl_->workers; }

void Server::Impl::RunIo() {
  // A fault in a handler of a connection ends that connection (its handler's captures go with
  // the unwinding), never the I/O thread.
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& fault) {
      log.Error("http: connection failed: %s", fault.what());
    } catch (...) {
      log.Error("http: connection failed");
    }
  }
}

void Server::Start() {
  impl_->Accept();
  for (int i = 0; i < std::max(1, impl_->options.io_threads); ++i) impl_->threads.emplace_back([this] { impl_->RunIo(); });
}

void Server::Wait() {
  for (auto& thread : impl_->threads) {
    if (thread.joinable()) thread.join();
  }
}

void Server::Stop() {
  std::lock_guard lock(impl_->stop_mutex);
  if (impl_->stopped) return;
  impl_->stopped = true;
  asio::post(impl_->io, [this] {
    error_code ec;
    impl_->acceptor.close(ec);
    impl_->accept_retry.cancel();
    std::lock_guard lock(impl_->connections_mutex);  // Admit arms the sweep under it
    impl_->sweep_timer.cancel();
  });
  impl_->io.stop();
  Wait();
  // Handlers still running end before the connections they hold go away with the I/O context.
  impl_->workers.Stop();
}

}  // namespace webserve
