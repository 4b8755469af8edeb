#include "rpc/follower.h"

#include <grpcpp/client_context.h>
#include <grpcpp/support/status.h>

#include "basekit/clock.h"
#include "basekit/logger.h"
#include "rpc/status.h"

namespace rpc {

StreamOutcome Classify(const grpc::Status& status, std::size_t messages) {
  if (messages == 0 && !status.ok()) return StreamOutcome::OpenFailed(StatusText(status));
  return StreamOutcome::Ended();
}

StreamFollower::StreamFollower(StreamPass pass, FollowOptions options)
    : pass_(std::move(pass)),
      options_(std::move(options)),
      thread_([this](std::stop_token stop) { Loop(std::move(stop)); }) {}

StreamFollower::~StreamFollower() { Stop(); }

void StreamFollower::Stop() {
  if (std::this_thread::get_id() == loop_id_.load()) {
    thread_.request_stop();
    return;
  }
  std::lock_guard lock(stop_mutex_);
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void StreamFollower::Loop(std::stop_token stop) {
  loop_id_.store(std::this_thread::get_id());
  basekit::RealClock real_clock;
  basekit::Clock& clock = options_.clock != nullptr ? *options_.clock : real_clock;
  // Runs on the stopping thread: ends a blocked read by cancelling the call.
  std::stop_callback cancel(stop, [this] {
    std::lock_guard lock(context_mutex_);
    if (context_ != nullptr) context_->TryCancel();
  });
  while (!stop.stop_requested()) {
    grpc::ClientContext context;
    {
      // Published after a last look at the token, under the callback's lock: a stop either finds this
      // context to cancel or is seen here.
      std::lock_guard lock(context_mutex_);
      if (stop.stop_requested()) return;
      context_ = &context;
    }
    StreamOutcome outcome = pass_(&context);
    {
      std::lock_guard lock(context_mutex_);
      context_ = nullptr;
    }
    if (stop.stop_requested()) return;
    if (outcome.kind == StreamOutcome::Kind::kOpenFailed) {
      if (options_.log) options_.log->Error("Cannot open %s : %+v", options_.name, outcome.error);
      clock.SleepFor(options_.retry_delay, stop);  // returns early on Stop
    }
  }
}

}  // namespace rpc
