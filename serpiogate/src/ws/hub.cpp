#include "ws/hub.h"

#include <uuid/uuid.h>

#include <future>
#include <map>
#include <variant>

#include "basekit/logger.h"
#include "frame/web.h"
#include "webserve/context.h"

namespace serpiogate {

std::string NewClientId() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

namespace {

class Client;

// What reaches the hub loop besides the data: a client to add or remove (the sender waits until
// the loop has taken it), or a message a client sent.
struct Event {
  enum class Kind { kRegister, kUnregister, kReceived } kind;
  std::shared_ptr<Client> client;
  std::string message;
  std::shared_ptr<std::promise<void>> taken;
};

}  // namespace

struct WebsocketGateway::State {
  State(std::size_t data_capacity, MessageHandler handler, basekit::Logger& log, WebSocketLimits limits)
      : data(data_capacity), handler(std::move(handler)), log(log), limits(limits) {}

  // Hands an event to the loop. Register and unregister wait until the loop has taken them.
  void HandOver(Event event) {
    const bool wait = event.kind != Event::Kind::kReceived;
    std::future<void> taken;
    if (wait) {
      event.taken = std::make_shared<std::promise<void>>();
      taken = event.taken->get_future();
    }
    if (events.Send(std::move(event)) && wait) taken.wait();
  }

  void Loop(std::stop_token stop);

  basekit::Channel<Message> data;
  // Messages from clients share this queue with the hand-overs: 256 waiting messages at most.
  basekit::Channel<Event> events{256};
  MessageHandler handler;
  basekit::Logger& log;
  const WebSocketLimits limits;
  std::atomic<std::size_t> clients{0};
};

namespace {

class Client : public WebSocketPeer, public std::enable_shared_from_this<Client> {
 public:
  Client(std::string id, std::shared_ptr<WebsocketGateway::State> hub) : id_(std::move(id)), hub_(std::move(hub)) {}

  const std::string& Id() const { return id_; }
  SendQueue& Outgoing() override { return queue_; }
  void Received(std::string message) override {
    hub_->HandOver({Event::Kind::kReceived, nullptr, std::move(message), nullptr});
  }
  void ReadEnded(const ReadEnd& end) override {
    // A normal closure (1000) is logged too; going away and abnormal closure are not.
    if (end.close_code != 0 && end.close_code != 1001 && end.close_code != 1006) hub_->log.Info("error: %+v", end.text);
  }
  void PumpEnded() override { hub_->HandOver({Event::Kind::kUnregister, shared_from_this(), {}, nullptr}); }

 private:
  const std::string id_;
  SendQueue queue_{256};
  std::shared_ptr<WebsocketGateway::State> hub_;
};

}  // namespace

void WebsocketGateway::State::Loop(std::stop_token stop) {
  // The table belongs to this loop alone, so a client's queue is closed exactly once.
  std::map<std::string, std::shared_ptr<Client>> table;
  for (;;) {
    auto got = basekit::ReceiveEither(events, data, stop);
    if (got.first) {
      Event& event = *got.first;
      if (event.taken) event.taken->set_value();
      switch (event.kind) {
        case Event::Kind::kRegister:
          log.Info("Register client : %s", event.client->Id());
          table[event.client->Id()] = event.client;
          break;
        case Event::Kind::kUnregister:
          log.Info("Unregister client : %s", event.client->Id());
          if (auto found = table.find(event.client->Id()); found != table.end()) {
            found->second->Outgoing().Close();
            table.erase(found);
          }
          break;
        case Event::Kind::kReceived:
          (void)handler(event.message);
          break;
      }
    } else if (got.second) {
      const Message& message = *got.second;
      // Never waits on a client: one that cannot take the message now is dropped.
      std::erase_if(table, [&](auto& entry) {
        if (entry.second->Outgoing().TryPush(message)) return false;
        entry.second->Outgoing().Close();
        return true;
      });
    } else {
      break;  // stopped, or a queue was closed by Stop
    }
    clients.store(table.size(), std::memory_order_relaxed);
  }
  for (auto& [id, client] : table) client->Outgoing().Close();
  clients.store(0, std::memory_order_relaxed);
}

WebsocketGateway::WebsocketGateway(std::size_t data_capacity, MessageHandler handler, basekit::Logger& log,
                                   WebSocketLimits limits)
    : state_(std::make_shared<State>(data_capacity, std::move(handler), log, limits)) {}

WebsocketGateway::~WebsocketGateway() { Stop(); }

void WebsocketGateway::Run() {
  loop_ = std::jthread([state = state_](std::stop_token stop) { state->Loop(stop); });
}

void WebsocketGateway::Stop() {
  loop_.request_stop();
  if (loop_.joinable()) loop_.join();
  state_->events.Close();
  state_->data.Close();
  // Hand-overs queued after the loop ended are released, not taken.
  while (auto event = state_->events.TryReceive()) {
    if (event->taken) event->taken->set_value();
  }
}

basekit::Channel<Message>& WebsocketGateway::Data() { return state_->data; }

bool WebsocketGateway::Publish(std::string message, std::stop_token stop) {
  return state_->data.Send(std::make_shared<const std::string>(std::move(message)), stop);
}

std::size_t WebsocketGateway::Clients() const { return state_->clients.load(std::memory_order_relaxed); }

void WebsocketGateway::Serve(Context& c) {
  auto connection = c.Upgrade();
  if (!connection) {
    state_->log.Info("%s", connection.error().Text());
    return;
  }
  auto client = std::make_shared<Client>(NewClientId(), state_);
  state_->HandOver({Event::Kind::kRegister, client, {}, nullptr});
  (*connection)->Start(client, state_->limits);
}

Handler WebsocketGateway::Route() {
  return [this](Context& c) { Serve(c); };
}

}  // namespace serpiogate
