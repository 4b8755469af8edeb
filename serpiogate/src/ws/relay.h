#pragma once
// The relay of a gRPC server stream to a websocket hub, the same for every area with a stream:
//
//   stream follower -> stream queue -> conversion into the area's record, as JSON -> hub
//
// The stream is opened once per area (not per browser), reopened at once after it ends and 5 s
// after a failed open, with nothing logged. The follower waits while the stream queue is full (or,
// with no capacity, until the relay takes each message), and the relay waits while the hub's data
// queue is full, so nothing is lost between the stream and the hub; a message that arrives while
// no browser is connected is lost there. A message whose conversion fails is dropped.
//
//   relay_ = std::make_unique<StreamRelay<protofiles::Notification>>(
//       [this](grpc::ClientContext* context) {
//         return service_.stub->OpenNotificationStream(context, protofiles::EmptyMessage());
//       },
//       [](const protofiles::Notification& n) { return jsontext::Marshal(ToRecord(n)); },
//       *hub_, StreamRelay<protofiles::Notification>::Options{.stream_capacity = 32});

#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "basekit/channel.h"
#include "basekit/error.h"
#include "rpc/follower.h"
#include "ws/hub.h"

namespace serpiogate {

template <class Message>
class StreamRelay {
 public:
  using Convert = std::function<basekit::Result<std::string>(const Message& message)>;

  struct Options {
    std::size_t stream_capacity = 0;  // 0: each message waits for the relay
    std::chrono::milliseconds retry_delay = std::chrono::seconds(5);
    std::string name = {};
  };

  // `open` opens the stream on the follower's context:
  //   [stub](grpc::ClientContext* context) { return stub->Subscribe(context, request); }
  template <class Open>
  StreamRelay(Open open, Convert convert, WebsocketGateway& hub, Options options)
      : stream_(options.stream_capacity),
        convert_(std::move(convert)),
        hub_(hub),
        relay_([this](std::stop_token stop) { Relay(stop); }),
        follower_(rpc::ReadEach(std::move(open), [this](Message message) { stream_.Send(std::move(message)); }),
                  rpc::FollowOptions{.name = std::move(options.name), .retry_delay = options.retry_delay}) {}

  template <class Open>
  StreamRelay(Open open, Convert convert, WebsocketGateway& hub) : StreamRelay(std::move(open), std::move(convert), hub, Options{}) {}

  ~StreamRelay() {
    stream_.Close();  // a follower waiting to hand over a message is let go
    follower_.Stop();
    relay_.request_stop();
    if (relay_.joinable()) relay_.join();
  }
  StreamRelay(const StreamRelay&) = delete;
  StreamRelay& operator=(const StreamRelay&) = delete;

 private:
  void Relay(std::stop_token stop) {
    for (;;) {
      auto message = stream_.Receive(stop);
      if (!message) return;
      auto text = convert_(*message);
      if (!text) continue;
      if (!hub_.Publish(std::move(*text), stop)) return;
    }
  }

  basekit::Channel<Message> stream_;
  Convert convert_;
  WebsocketGateway& hub_;
  std::jthread relay_;
  rpc::StreamFollower follower_;  // last: reads only once the relay is there
};

}  // namespace serpiogate
