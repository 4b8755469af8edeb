// The two pumps of a websocket connection, on the connection's strand.

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>

#include "basekit/format.h"
#include "basekit/text.h"
#include "webserve/beast_websocket.h"
#include "webserve/worker_pool.h"

namespace webserve {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

std::string_view CloseName(int code) {
  switch (code) {
    case 1000: return "normal";
    case 1001: return "going away";
    case 1002: return "protocol error";
    case 1003: return "unsupported data";
    case 1005: return "no status";
    case 1006: return "abnormal closure";
    case 1007: return "invalid payload data";
    case 1008: return "policy violation";
    case 1009: return "message too big";
    case 1010: return "mandatory extension";
    case 1011: return "internal server error";
    case 1012: return "service restart";
    case 1013: return "try again later";
    case 1015: return "TLS handshake";
    default: return "";
  }
}

// "websocket: close 1000 (normal)", with ": reason" when the peer gave one.
std::string CloseText(int code, std::string_view reason) {
  std::string text = basekit::Format("websocket: close %d", code);
  if (const auto name = CloseName(code); !name.empty()) text += basekit::Format(" (%s)", name);
  if (!reason.empty()) text += basekit::Format(": %s", reason);
  return text;
}

class BeastWebSocket : public WebSocketConnection, public std::enable_shared_from_this<BeastWebSocket> {
 public:
  BeastWebSocket(tcp::socket socket, WorkerPool& workers)
      : ws_(std::move(socket)),
        workers_(workers),
        read_timer_(ws_.get_executor()),
        write_timer_(ws_.get_executor()),
        ping_timer_(ws_.get_executor()) {}

  websocket::stream<tcp::socket>& Stream() { return ws_; }

  void Start(std::shared_ptr<WebSocketPeer> peer, const WebSocketLimits& limits) override {
    asio::post(ws_.get_executor(), [self = shared_from_this(), peer = std::move(peer), limits]() mutable {
      self->Begin(std::move(peer), limits);
    });
  }

 private:
  void Begin(std::shared_ptr<WebSocketPeer> peer, const WebSocketLimits& limits) {
    peer_ = std::move(peer);
    limits_ = limits;
    ws_.read_message_max(limits_.read_limit);
    // Pongs renew the read deadline; pings from the peer are answered by the stream itself.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong) read_deadline_ = Clock::now() + limits_.read_wait;
    });
    read_deadline_ = Clock::now() + limits_.read_wait;
    // A push into an empty queue brings the writing pump back onto the connection's strand.
    std::weak_ptr<BeastWebSocket> weak = weak_from_this();
    peer_->Outgoing().Watch([weak, executor = ws_.get_executor()] {
      asio::post(executor, [weak] {
        if (auto self = weak.lock()) self->Kick();
      });
    });
    WatchReadDeadline();
    Read();
    SchedulePing();
    Kick();
  }

  // ---- Reading pump ------------------------------------------------------------------------------
  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(error_code ec) {
    if (ec) {
      ReadEnd end;
      if (ec == websocket::error::closed && !closing_) {
        const auto& reason = ws_.reason();
        end.close_code = reason.code == websocket::close_code::none ? 1005 : static_cast<int>(reason.code);
        end.text = CloseText(end.close_code, std::string_view(reason.reason.data(), reason.reason.size()));
      }
      EndRead(std::move(end));
      return;
    }
    std::string message = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    // Handing over may wait for room in the hub's queue: not on an I/O thread.
    workers_.Submit([self = shared_from_this(), message = std::move(message)]() mutable {
      self->peer_->Received(std::move(message));
      asio::post(self->ws_.get_executor(), [self] {
        if (self->closed_) {
          self->EndRead({});
        } else {
          self->Read();
        }
      });
    });
  }

  void WatchReadDeadline() {
    read_timer_.expires_at(read_deadline_);
    read_timer_.async_wait([self = shared_from_this()](error_code ec) {
      if (ec || self->closed_) return;
      if (Clock::now() >= self->read_deadline_) {
        self->CloseSocket();  // the read in flight fails and ends the reading pump
      } else {
        self->WatchReadDeadline();
      }
    });
  }

  void EndRead(ReadEnd end) {
    if (read_ended_) return;
    read_ended_ = true;
    CloseSocket();
    workers_.Submit([peer = peer_, end = std::move(end)] {
      peer->ReadEnded(end);
      peer->PumpEnded();
    });
  }

  // ---- Writing pump ------------------------------------------------------------------------------
  void Kick() {
    if (writing_ || write_ended_) return;
    if (closed_) {
      EndWrite();
      return;
    }
    auto item = peer_->Outgoing().Take();
    if (item.message) {
      writing_ = true;
      current_ = std::move(*item.message);
      ws_.text(true);
      WatchWriteDeadline();
      ws_.async_write(asio::buffer(current_->data(), current_->size()),
                      [self = shared_from_this()](error_code ec, std::size_t) { self->OnWritten(ec); });
    } else if (item.closed) {
      writing_ = true;
      closing_ = true;
      WatchWriteDeadline();
      // An empty close frame. The close completes once the peer answers it (the write deadline
      // covers a peer that does not); then the connection is closed.
      ws_.async_close(websocket::close_reason{}, [self = shared_from_this()](error_code) { self->EndWrite(); });
    } else if (ping_due_) {
      ping_due_ = false;
      writing_ = true;
      WatchWriteDeadline();
      ws_.async_ping({}, [self = shared_from_this()](error_code ec) { self->OnWritten(ec); });
    }
  }

  void OnWritten(error_code ec) {
    writing_ = false;
    current_.reset();
    if (ec) {
      EndWrite();
      return;
    }
    Kick();
  }

  // Each frame must be out within the write wait. The timer is not set and cancelled per frame:
  // it stays armed while frames follow one another and, when it fires, looks at the frame on its
  // way now, then waits again for that frame's deadline or, with no frame out, stops.
  void WatchWriteDeadline() {
    write_deadline_ = Clock::now() + limits_.write_wait;
    if (write_watched_) return;
    write_watched_ = true;
    WaitWriteDeadline();
  }

  void WaitWriteDeadline() {
    write_timer_.expires_at(write_deadline_);
    write_timer_.async_wait([self = shared_from_this()](error_code ec) {
      if (ec || self->closed_ || !self->writing_) {
        self->write_watched_ = false;
        return;
      }
      if (Clock::now() >= self->write_deadline_) {
        self->write_watched_ = false;
        self->CloseSocket();
      } else {
        self->WaitWriteDeadline();
      }
    });
  }

  void SchedulePing() {
    ping_timer_.expires_after(limits_.ping_period);
    ping_timer_.async_wait([self = shared_from_this()](error_code ec) {
      if (ec || self->write_ended_) return;
      self->ping_due_ = true;
      self->Kick();
      self->SchedulePing();
    });
  }

  void EndWrite() {
    if (write_ended_) return;
    write_ended_ = true;
    writing_ = false;
    CloseSocket();
    workers_.Submit([peer = peer_] { peer->PumpEnded(); });
  }

  void CloseSocket() {
    if (closed_) return;
    closed_ = true;
    error_code ec;
    beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).close(ec);
    read_timer_.cancel();
    ping_timer_.cancel();
    write_timer_.cancel();
    if (!writing_) EndWrite();
  }

  websocket::stream<tcp::socket> ws_;
  WorkerPool& workers_;
  std::shared_ptr<WebSocketPeer> peer_;
  WebSocketLimits limits_;
  beast::flat_buffer buffer_;
  asio::steady_timer read_timer_;
  asio::steady_timer write_timer_;
  asio::steady_timer ping_timer_;
  Clock::time_point read_deadline_;
  Clock::time_point write_deadline_;  // of the frame on its way
  bool write_watched_ = false;        // the write timer waits
  Message current_;       // the frame being written, kept alive until it is out
  bool writing_ = false;  // a data, ping or close frame is on its way
  bool ping_due_ = false;
  bool closing_ = false;  // we sent the close frame: the peer's answer to it is no error
  bool closed_ = false;
  bool read_ended_ = false;
  bool write_ended_ = false;
};

}  // namespace

basekit::Result<std::shared_ptr<WebSocketConnection>> AcceptWebSocket(
    tcp::socket socket, const http::request<http::buffer_body>& request, WorkerPool& workers) {
  auto connection = std::make_shared<BeastWebSocket>(std::move(socket), workers);
  auto& ws = connection->Stream();
  ws.auto_fragment(false);  // every message is one frame
  ws.write_buffer_bytes(4096);
  ws.read_message_max(512);
  error_code ec;
  ws.accept(request, ec);
  if (ec) {
    error_code ignored;
    beast::get_lowest_layer(ws).close(ignored);
    return basekit::Fail(basekit::Format("websocket: %s", basekit::ToLower(ec.message())));
  }
  return std::shared_ptr<WebSocketConnection>(std::move(connection));
}

}  // namespace webserve
