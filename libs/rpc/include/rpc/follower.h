#pragma once
// The stream follower: keeps one server stream open for the life of a process. It opens the stream
// on a fresh ClientContext, hands every message to the caller, reopens at once when the stream ends
// and after a delay when the open failed, and stops on request, cancelling the call in flight.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

namespace basekit {
class Clock;
class Logger;
}  // namespace basekit

namespace grpc {
class ClientContext;
class Status;
}  // namespace grpc

namespace rpc {

// How one opening of a stream came out.
struct StreamOutcome {
  enum class Kind {
    kEnded,       // the stream ran and ended: reopen at once
    kOpenFailed,  // the stream could not be opened: reopen after the delay
  };
  Kind kind = Kind::kEnded;
  std::string error;  // for kOpenFailed, what went wrong, as logged

  static StreamOutcome Ended() { return {}; }
  static StreamOutcome OpenFailed(std::string error) { return {Kind::kOpenFailed, std::move(error)}; }
};

// A C++ stream does not fail at open; it fails at its first read. A stream that ended with an error
// before any message counts as a failed open (the peer is down, or refused the call); one that
// delivered a message, or ended OK, counts as ended.
StreamOutcome Classify(const grpc::Status& status, std::size_t messages);

// One opening of the stream: open it on `context`, read it to its end, say how it came out. The
// follower calls it again and again, each time with a fresh context, and cancels that context to stop.
using StreamPass = std::move_only_function<StreamOutcome(grpc::ClientContext* context)>;

namespace internal {
template <class Reader, class Message>
Message ReadArgument(bool (Reader::*)(Message*));
}  // namespace internal

// The pass of an ordinary server-streaming call. `open` is the stub call,
//   [&](grpc::ClientContext* context) { return stub->Subscribe(context, request); }
// returning a std::unique_ptr to a ClientReader (or anything with Read and Finish); `on_message` takes
// each message in order of arrival. Classify decides the outcome.
template <class Open, class OnMessage>
StreamPass ReadEach(Open open, OnMessage on_message) {
  return [open = std::move(open), on_message = std::move(on_message)](grpc::ClientContext* context) mutable {
    auto reader = open(context);
    using Reader = typename decltype(reader)::element_type;
    using Message = decltype(internal::ReadArgument(&Reader::Read));
    std::size_t messages = 0;
    for (;;) {
      Message message;
      if (!reader->Read(&message)) break;
      ++messages;
      on_message(std::move(message));
    }
    return Classify(reader->Finish(), messages);
  };
}

struct FollowOptions {
  // What log lines call the stream: "Cannot open <name> : <error>".
  std::string name{};
  // The wait before reopening after a failed open (the gateway waits 5 s, the daemons 10 s).
  std::chrono::milliseconds retry_delay{0};
  // Where failed opens are logged, at error level; nothing is logged without one.
  basekit::Logger* log = nullptr;
  // The clock the delay is waited on; the real one without. Tests pass a ManualClock.
  basekit::Clock* clock = nullptr;
};

// Runs `pass` over and over on a thread of its own until stopped.
class StreamFollower {
 public:
  StreamFollower(StreamPass pass, FollowOptions options);
  ~StreamFollower();  // stops
  StreamFollower(const StreamFollower&) = delete;
  StreamFollower& operator=(const StreamFollower&) = delete;

  // Cancels the call in flight, or cuts the delay short, and joins the thread. Safe to call more than
  // once; from the message callback itself it only asks the thread to end.
  void Stop();

 private:
  void Loop(std::stop_token stop);

  StreamPass pass_;
  FollowOptions options_;
  std::mutex context_mutex_;
  grpc::ClientContext* context_ = nullptr;  // the call in flight, cancelled by Stop
  std::mutex stop_mutex_;
  std::atomic<std::thread::id> loop_id_{};  // the follower's thread, once it runs
  std::jthread thread_;                      // last: started once everything above is ready
};

}  // namespace rpc
