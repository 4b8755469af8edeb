#include "http/server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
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
#include <optional>
#include <thread>
#include <vector>

#include "basekit/format.h"
#include "basekit/logger.h"
#include "basekit/text.h"
#include "http/beast_websocket.h"
#include "http/context.h"
#include "http/router.h"
#include "http/url.h"
#include "http/worker_pool.h"

namespace serpiogate {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// A request header section beyond this size, or a field (name or value) beyond the next, is
// refused with 431 and the connection closed.
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
constexpr std::size_t kFieldLimit = 8 * 1024;
// After a refusal the connection is closed for writing and what the peer still sends is read and
// dropped, up to this much or this long, so that the peer reads the answer before the close (a
// close with unread data resets the connection, and the answer may be lost with it).
constexpr std::size_t kLingerBytes = 256 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(2);
// A body the handler left unread is skipped up to this size to keep the connection; beyond it the
// connection is closed after the answer.
constexpr std::size_t kDrainLimit = 256 * 1024;
// The header of an answer whose body is known and at most this big waits for its body, so that both
// leave in one write and one packet: the client wakes once per answer, not twice.
constexpr std::uint64_t kCoalesceLimit = 64 * 1024;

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

}  // namespace

struct Server::Impl {
  Impl(const Router& router, basekit::Logger& log, int io_threads)
      : router(router), log(log), io(io_threads), acceptor(io), io_threads(io_threads) {}

  void Accept();
  void RunIo();

  const Router& router;
  basekit::Logger& log;
  asio::io_context io;
  tcp::acceptor acceptor;
  int io_threads;
  int port = 0;
  WorkerPool workers;
  std::vector<std::thread> threads;
  std::mutex stop_mutex;
  bool stopped = false;
  asio::steady_timer accept_retry{io};
};

namespace {

class Session : public std::enable_shared_from_this<Session>, public Exchange {
 public:
  Session(Server::Impl& server, tcp::socket socket, std::string peer)
      : server_(server), socket_(std::move(socket)) {
    head_.peer = std::move(peer);
  }

  // Waits for the next request's header, which the connection's strand then hands to a worker.
  // Called on the strand, or on the worker that owns the connection between two requests.
  void ReadHeader() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(boost::none);  // an upload has no size limit; handlers read it in pieces
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](error_code ec, std::size_t) { self->OnHeader(ec); });
  }

  const RequestHead& Head() const override { return head_; }
  basekit::Result<std::size_t> ReadBody(std::span<char> into) override;
  basekit::Result<void> WriteHead(int status, const Headers& headers, std::optional<std::uint64_t> length) override;
  basekit::Result<void> WriteBody(std::string_view data) override;
  basekit::Result<void> FinishBody() override;
  basekit::Result<std::shared_ptr<WebSocketConnection>> Upgrade() override;
  void EndAfterAnswer() override { keep_alive_ = false; }

 private:
  void OnHeader(error_code ec);
  void Handle();      // on a worker
  void Serve();       // on a worker
  void RefuseRaw(std::string_view status_line, bool on_worker);
  void Drain();
  void Shutdown();
  void Linger();
  void DropInput(std::size_t dropped);
  basekit::Result<void> Send(std::string_view first, std::string_view second = {});
  basekit::Result<void> FlushHead();

  Server::Impl& server_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::buffer_body>> parser_;
  RequestHead head_;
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
  std::array<char, 4096> dropped_{};
};

void Session::OnHeader(error_code ec) {
  if (ec) {
    if (ec == http::error::end_of_stream || ec == asio::error::operation_aborted || ec == asio::error::eof ||
        ec == asio::error::connection_reset || buffer_.size() == 0) {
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
  server_.workers.Submit([self = shared_from_this()] { self->Handle(); });
}

void Session::RefuseRaw(std::string_view status_line, bool on_worker) {
  auto text = std::make_shared<std::string>(basekit::Format(
      "HTTP/1.1 %s\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n%s", status_line,
      status_line));
  answered_ = true;
  keep_alive_ = false;
  if (on_worker) {
    error_code ec;
    asio::write(socket_, asio::buffer(*text), ec);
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
  linger_timer_.emplace(socket_.get_executor());
  linger_timer_->expires_after(kLingerTime);
  linger_timer_->async_wait([self = shared_from_this()](error_code wait) {
    if (!wait) self->Shutdown();
  });
  DropInput(0);
}

void Session::DropInput(std::size_t dropped) {
  socket_.async_read_some(asio::buffer(dropped_), [self = shared_from_this(), dropped](error_code ec, std::size_t got) {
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
  while (!parser_->is_done()) {
    if (skipped > kDrainLimit) {
      broken_ = true;
      return;
    }
    auto got = ReadBody(sink);
    if (!got) return;
    skipped += *got;
  }
}

void Session::Shutdown() {
  error_code ec;
  socket_.shutdown(tcp::socket::shutdown_both, ec);
  socket_.close(ec);
}

basekit::Result<std::size_t> Session::ReadBody(std::span<char> into) {
  if (broken_) return basekit::Fail("the connection is closed");
  if (auto flushed = FlushHead(); !flushed) return std::unexpected(flushed.error());
  if (expect_continue_ && !continue_sent_) {
    continue_sent_ = true;
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    error_code ec;
    asio::write(socket_, asio::buffer(kContinue.data(), kContinue.size()), ec);
    if (ec) {
      broken_ = true;
      return basekit::Fail(IoError("write", ec));
    }
  }
  while (!parser_->is_done()) {
    auto& body = parser_->get().body();
    body.data = into.data();
    body.size = into.size();
    error_code ec;
    http::read(socket_, buffer_, *parser_, ec);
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
  error_code ec;
  asio::write(socket_, buffers, ec);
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
  error_code ec;
  if (chunked_) {
    asio::write(socket_, http::make_chunk(asio::buffer(data.data(), data.size())), ec);
  } else {
    asio::write(socket_, asio::buffer(data.data(), data.size()), ec);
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
  error_code ec;
  asio::write(socket_, http::make_chunk_last(), ec);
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

}  // namespace

void Server::Impl::Accept() {
  auto socket = std::make_shared<tcp::socket>(asio::make_strand(io));
  acceptor.async_accept(*socket, [this, socket](error_code ec) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, say: try again shortly rather than spin.
      log.Info("http: accept error: %s; retrying", Lower(ec.message()));
      accept_retry.expires_after(std::chrono::milliseconds(50));
      accept_retry.async_wait([this](error_code wait) {
        if (!wait) Accept();
      });
      return;
    }
    error_code ignored;
    socket->set_option(tcp::no_delay(true), ignored);
    socket->set_option(asio::socket_base::keep_alive(true), ignored);
    std::string peer = PeerAddress(*socket);
    auto session = std::make_shared<Session>(*this, std::move(*socket), std::move(peer));
    session->ReadHeader();
    Accept();
  });
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { Stop(); }

basekit::Result<std::unique_ptr<Server>> Server::Listen(const Router& router, basekit::Logger& log,
                                                        const ServerOptions& options) {
  auto impl = std::make_unique<Impl>(router, log, std::max(1, options.io_threads));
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
  for (int i = 0; i < impl_->io_threads; ++i) impl_->threads.emplace_back([this] { impl_->RunIo(); });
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
  });
  impl_->io.stop();
  Wait();
  // Handlers still running end before the connections they hold go away with the I/O context.
  impl_->workers.Stop();
}

}  // namespace serpiogate
