#pragma once
// Inside the HTTP layer only: the hand-over of an accepted connection to the websocket code.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/message.hpp>

#include <memory>

#include "basekit/error.h"
#include "webserve/websocket.h"

namespace webserve {

class WorkerPool;

// Answers the websocket handshake of `request` on `socket` (on the calling thread). The socket's
// executor is the connection's strand, on which the pumps then run. On failure the
// handshake's error answer has been written and the error says why.
basekit::Result<std::shared_ptr<WebSocketConnection>> AcceptWebSocket(
    boost::asio::ip::tcp::socket socket, const boost::beast::http::request<boost::beast::http::buffer_body>& request, WorkerPool& workers);

}  // namespace webserve
