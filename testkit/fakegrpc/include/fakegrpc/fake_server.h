#pragma once
// A scriptable gRPC server for any contract linked into the test: it answers every method of every
// service whose generated code is in the process, as the test tells it to, and logs every call.
//
//   fakegrpc::FakeServer fake;                                   // 127.0.0.1, a free port
//   fake.Reply("/pkg.Svc/Get", reply);                           // every call answers `reply`
//   fake.FailOnce("/pkg.Svc/Get", {grpc::StatusCode::UNAVAILABLE, "down"});  // the next call fails
//   auto stub = pkg::Svc::NewStub(grpc::CreateChannel(fake.Address(), ...));
//   ... the code under test calls ...
//   ASSERT_TRUE(fake.WaitForCalls("/pkg.Svc/Get", 2));
//   EXPECT_EQ(fake.Requests<pkg::GetRequest>("/pkg.Svc/Get")[1].name(), "x");
//
// Methods are named by their wire name, "/<package>.<Service>/<Method>". The message types come
// from the method's descriptor in the generated pool, so a method whose generated code is not
// linked into the process is unknown here: its calls answer UNIMPLEMENTED and are not logged.
// Configuring a method that is unknown, or with messages of the wrong type, throws
// std::invalid_argument: that is a mistake in the test.
//
// How a call is answered, first match wins:
//   1. the oldest answer queued with ReplyOnce or FailOnce (a sequence: each is used once);
//   2. the standing answer set with Reply, Fail, On or OnOpen (the last one set);
//   3. otherwise a unary call answers an empty reply, which is a valid message of every type (so an
//      unscripted setter succeeds), and a server stream opens and stays open with nothing sent.
// A Delay of the method is waited before any answer. Handlers run on the fake's own threads, never
// on gRPC's, so they may block and may call back into the fake (OnOpen handlers excepted, see there).
//
// Only unary and server-streaming methods are served; a client- or bidirectional-streaming method
// answers UNIMPLEMENTED. Everything is safe to call from any thread.

#include <google/protobuf/message.h>
#include <grpcpp/support/status.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace fakegrpc {

namespace internal {
class Core;
class Service;
}  // namespace internal

// What a handler returns: a value (a reply, or the first messages of a stream) or a failure status.
// A handler can `return reply;` or `return grpc::Status(grpc::StatusCode::NOT_FOUND, "no such");`.
// An OK status stands for a default value.
template <class T>
class Answer {
 public:
  Answer(T value) : answer_(std::move(value)) {}               // NOLINT: implicit by design
  Answer(grpc::Status status) : answer_(std::move(status)) {}  // NOLINT: implicit by design

  bool ok() const { return std::holds_alternative<T>(answer_) || std::get<grpc::Status>(answer_).ok(); }
  grpc::Status status() const { return ok() ? grpc::Status::OK : std::get<grpc::Status>(answer_); }
  T value() const { return std::holds_alternative<T>(answer_) ? std::get<T>(answer_) : T{}; }

 private:
  std::variant<T, grpc::Status> answer_;
};

// One call as the fake received it.
struct Call {
  std::string method;   // wire name
  std::string request;  // the serialized request message

  // The request as its message type; a wrong type gives whatever the bytes parse to.
  template <class Req>
  Req As() const {
    Req message;
    message.ParseFromString(request);
    return message;
  }
};

class FakeServer {
 public:
  // Serves on `address` exactly as given; port 0 takes a free port (see Port()). An address that
  // cannot be bound, also a port that another server holds, throws std::runtime_error
  // "Cannot listen on <address>".
  explicit FakeServer(const std::string& address = "127.0.0.1:0");
  // Ends every open stream (OK), lets calls in flight finish with their delays cut short, stops.
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int Port() const;
  std::string Address() const;  // "127.0.0.1:<port>", what a client dials

  // ---- Answers --------------------------------------------------------------------------------
  // Every later call of a unary method answers `reply`.
  void Reply(std::string_view method, const google::protobuf::Message& reply);
  // Every later call fails with `status` (of a server stream: every open is refused with it, before
  // any message).
  void Fail(std::string_view method, grpc::Status status);
  void Fail(std::string_view method, grpc::StatusCode code, std::string text) { Fail(method, {code, std::move(text)}); }
  // The next call answers `reply`, or fails with `status`; queued answers are used in order.
  void ReplyOnce(std::string_view method, const google::protobuf::Message& reply);
  void FailOnce(std::string_view method, grpc::Status status);
  void FailOnce(std::string_view method, grpc::StatusCode code, std::string text) {
    FailOnce(method, {code, std::move(text)});
  }

  // Every later call of a unary method is answered by `handler`.
  template <class Req, class Rep>
  void On(std::string_view method, std::function<Answer<Rep>(const Req&)> handler);

  // Every later open of a server stream is decided by `handler`: the messages the stream starts
  // with, or a status that refuses the open. The handler runs under the lock that orders opens and
  // pushes (so a stream never misses a push that follows what it started with): it must not call
  // back into the fake.
  template <class Req, class Msg>
  void OnOpen(std::string_view method, std::function<Answer<std::vector<Msg>>(const Req&)> handler);

  // Every later call (or stream open) of the method waits this long before it is answered; 0 ends it.
  void Delay(std::string_view method, std::chrono::milliseconds delay);

  // ---- Server streams -------------------------------------------------------------------------
  // Sends `message` on every open stream of the method, after what each has queued; returns how many
  // streams it went to.
  int Push(std::string_view method, const google::protobuf::Message& message);
  // Ends every open stream of the method with `status` once its queued messages are sent; returns
  // how many it ended.
  int EndStreams(std::string_view method, grpc::Status status = grpc::Status::OK);
  // Streams of the method that are open: accepted and neither ended nor cancelled by the client.
  int OpenStreams(std::string_view method) const;
  // Waits until at least `count` streams of the method are open; false on timeout.
  bool WaitForStreams(std::string_view method, int count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // ---- Call log -------------------------------------------------------------------------------
  // Every call (stream opens included) in order of arrival, logged before it is answered.
  std::vector<Call> Calls() const;
  std::vector<Call> Calls(std::string_view method) const;
  int CallCount(std::string_view method) const;
  // The requests of the method's calls, in order, as `Req`.
  template <class Req>
  std::vector<Req> Requests(std::string_view method) const;
  // Waits until the method has been called at least `count` times in all; false on timeout.
  bool WaitForCalls(std::string_view method, int count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // What the typed calls above come down to: a handler of the serialized request that gives the
  // serialized replies (one for a unary method, the first messages for a stream) or a status.
  struct RawAnswer {
    grpc::Status status;
    std::vector<std::string> messages;
  };
  using RawHandler = std::function<RawAnswer(const std::string& request)>;

 private:
  enum class Kind { kUnary, kStream, kAny };
  // Checks that the method is known and of `kind`, and that the request and reply types (null: not
  // checked) are its own; throws std::invalid_argument otherwise.
  void Check(std::string_view method, Kind kind, const google::protobuf::Descriptor* request,
             const google::protobuf::Descriptor* reply) const;
  void SetStanding(std::string_view method, RawHandler handler);
  void Enqueue(std::string_view method, RawHandler handler);

  template <class Req, class Out>
  static RawHandler Wrap(std::function<Answer<Out>(const Req&)> handler);

  std::shared_ptr<internal::Core> core_;  // shared with the calls in flight
  std::unique_ptr<internal::Service> service_;
};

// ---- Template definitions ---------------------------------------------------------------------

namespace internal {
inline void SerializeInto(const google::protobuf::Message& message, std::vector<std::string>& out) {
  out.push_back(message.SerializeAsString());
}
template <class Msg>
void SerializeInto(const std::vector<Msg>& messages, std::vector<std::string>& out) {
  for (const auto& message : messages) out.push_back(message.SerializeAsString());
}
}  // namespace internal

template <class Req, class Out>
FakeServer::RawHandler FakeServer::Wrap(std::function<Answer<Out>(const Req&)> handler) {
  return [handler = std::move(handler)](const std::string& bytes) {
    Req request;
    request.ParseFromString(bytes);
    Answer<Out> answer = handler(request);
    RawAnswer raw{answer.status(), {}};
    if (answer.ok()) internal::SerializeInto(answer.value(), raw.messages);
    return raw;
  };
}

template <class Req, class Rep>
void FakeServer::On(std::string_view method, std::function<Answer<Rep>(const Req&)> handler) {
  Check(method, Kind::kUnary, Req::descriptor(), Rep::descriptor());
  SetStanding(method, Wrap<Req, Rep>(std::move(handler)));
}

template <class Req, class Msg>
void FakeServer::OnOpen(std::string_view method, std::function<Answer<std::vector<Msg>>(const Req&)> handler) {
  Check(method, Kind::kStream, Req::descriptor(), Msg::descriptor());
  SetStanding(method, Wrap<Req, std::vector<Msg>>(std::move(handler)));
}

template <class Req>
std::vector<Req> FakeServer::Requests(std::string_view method) const {
  Check(method, Kind::kAny, Req::descriptor(), nullptr);
  std::vector<Req> requests;
  for (const auto& call : Calls(method)) requests.push_back(call.As<Req>());
  return requests;
}

}  // namespace fakegrpc
