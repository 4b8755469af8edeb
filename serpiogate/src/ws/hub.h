#pragma once
// The websocket fan-out hub: one per stream that an area pushes to browsers.
//
// A background loop keeps the table of connected clients, copies every message of the data queue
// to every client's own queue (256 messages) without waiting, drops a client whose queue is full,
// and hands every message a client sends to the owner's handler. The hub knows nothing of the
// messages: the owner produces the bytes (normally one JSON object each) and reads what comes in.
//
//   hub_ = std::make_unique<WebsocketGateway>(32, [](const std::string&) { return basekit::Result<void>(); }, log);
//   hub_->Run();
//   legacy.GET("/ws/notification", hub_->Route(), Operation{...});
//   ... the producer task:  hub_->Publish(json_text);
//
// A client is dropped without a word when its queue is full; one that sends more than 512 bytes in
// one message is closed with 1009; one that answers no ping is dropped at most 60 s after its last
// pong. The log lines are "Register client : <id>", "Unregister client : <id>" and, for a close
// frame from the client with a code other than 1001 and 1006, "error: <close error>".

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "basekit/channel.h"
#include "basekit/error.h"
#include "frame/web.h"
#include "webserve/handler.h"
#include "webserve/websocket.h"

namespace basekit {
class Logger;
}  // namespace basekit

namespace serpiogate {

// A random version-4 UUID in its 36-character lower-case form.
std::string NewClientId();

class WebsocketGateway {
 public:
  // Called on the hub loop with each message a client sent; its result is ignored. While it runs
  // no client is added, removed or sent to: it should return promptly.
  using MessageHandler = std::function<basekit::Result<void>(const std::string& message)>;

  WebsocketGateway(std::size_t data_capacity, MessageHandler handler, basekit::Logger& log,
                   WebSocketLimits limits = {});
  ~WebsocketGateway();  // Stop()
  WebsocketGateway(const WebsocketGateway&) = delete;
  WebsocketGateway& operator=(const WebsocketGateway&) = delete;

  // Starts the hub loop and returns; called once.
  void Run();
  // Ends the loop; later hand-overs fail and every client's queue is closed.
  void Stop();

  // The data queue: the owner's producer is its only writer, and waits while it is full.
  basekit::Channel<Message>& Data();
  bool Publish(std::string message, std::stop_token stop = {});

  // The handler body of the websocket route (GET /<key>/ws/<name>): upgrades the request (any
  // origin) and attaches a new client. A request that is no websocket handshake gets the
  // upgrade's error answer, a log line, and no client.
  void Serve(Context& c);
  Handler Route();

  // Clients in the table now.
  std::size_t Clients() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::jthread loop_;
};

}  // namespace serpiogate
