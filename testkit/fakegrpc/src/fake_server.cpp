#include "fakegrpc/fake_server.h"

#include <google/protobuf/descriptor.h>
#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "workers.h"

namespace fakegrpc {
namespace {

using google::protobuf::MethodDescriptor;

// "/pkg.Svc/Method" -> the method's descriptor in the generated pool, or null.
const MethodDescriptor* FindMethod(std::string_view wire_name) {
  if (wire_name.size() < 4 || wire_name.front() != '/') return nullptr;
  auto slash = wire_name.rfind('/');
  if (slash == 0 || slash + 1 == wire_name.size()) return nullptr;
  std::string full_name(wire_name.substr(1));
  full_name[slash - 1] = '.';
  return google::protobuf::DescriptorPool::generated_pool()->FindMethodByName(full_name);
}

std::string ToBytes(const grpc::ByteBuffer& buffer) {
  std::vector<grpc::Slice> slices;
  std::string bytes;
  if (!buffer.Dump(&slices).ok()) return bytes;
  for (const auto& slice : slices) bytes.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
  return bytes;
}

grpc::ByteBuffer ToBuffer(const std::string& bytes) {
  grpc::Slice slice(bytes);
  return grpc::ByteBuffer(&slice, 1);
}

// The host a client dials for a listen address: a wildcard host means loopback.
std::string DialHost(const std::string& address) {
  auto colon = address.rfind(':');
  std::string host = colon == std::string::npos ? "" : address.substr(0, colon);
  if (host.empty() || host == "0.0.0.0" || host == "[::]" || host == "::") return "127.0.0.1";
  return host;
}

}  // namespace

namespace internal {

class CallReactor;

// One server stream's send queue. Writes go out one at a time in order; Finish is called once, after
// the queue has drained and once the call's worker has let the stream go (Release): until then the
// reactor, which gRPC deletes once finished, is still in the worker's hands, whatever a cancel does
// meanwhile. The state outlives its reactor, so whoever still holds it, a push or the open-stream
// list, never touches a deleted reactor: after `finished` is set nobody uses `reactor` again.
class StreamState {
 public:
  explicit StreamState(CallReactor* reactor) : reactor_(reactor) {}

  // Queues a message; false when the stream is already ending.
  bool Enqueue(std::string bytes) {
    std::lock_guard lock(mutex_);
    if (end_) return false;
    pending_.push_back(std::move(bytes));
    return true;
  }
  // Ends the stream with `status` after the queue (a first end wins).
  void End(grpc::Status status) {
    std::lock_guard lock(mutex_);
    if (!end_) end_ = std::move(status);
  }
  // The client went away: nothing more is sent.
  void Cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    pending_.clear();
    if (!end_) end_ = grpc::Status::CANCELLED;
  }
  bool Cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }
  // The call's worker is done with the reactor: the stream may finish from now on.
  void Release() {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  void WriteDone(bool ok) {
    {
      std::lock_guard lock(mutex_);
      writing_ = false;
      if (!ok) {
        pending_.clear();
        if (!end_) end_ = grpc::Status::CANCELLED;
      }
    }
    Pump();
  }
  // Starts the next write, or the finish, unless one is under way.
  void Pump();

 private:
  mutable std::mutex mutex_;
  CallReactor* reactor_;
  std::deque<std::string> pending_;
  grpc::ByteBuffer current_;  // the message being written; kept until its write is done
  bool writing_ = false;
  bool finished_ = false;
  bool cancelled_ = false;
  bool held_ = true;  // the call's worker still uses the reactor: no finish yet
  std::optional<grpc::Status> end_;
};

}  // namespace internal

using internal::CallReactor;
using internal::StreamState;
using RawHandler = FakeServer::RawHandler;
using RawAnswer = FakeServer::RawAnswer;

// What the fake knows: the scripted answers, the call log, the open streams.
class internal::Core {
 public:
  struct Method {
    std::deque<RawHandler> once;
    RawHandler standing;
    std::chrono::milliseconds delay{0};
    std::vector<std::shared_ptr<StreamState>> open;
  };

  // How a stream open came out: the stream to start, or null when it was refused or cut off.
  std::shared_ptr<StreamState> Open(const std::string& method, const RawHandler& step, const std::string& request,
                                    const std::shared_ptr<StreamState>& state);

  mutable std::mutex mutex;
  mutable std::condition_variable changed;  // a call logged, a stream opened or closed, stopping
  std::map<std::string, Method, std::less<>> methods;
  std::vector<Call> log;
  bool stopping = false;
  internal::Workers workers;
};

namespace internal {

// One call: reads the request, hands the answering to a worker, and answers as the worker decides.
// gRPC deletes it in OnDone, which comes only after Finish.
class CallReactor : public grpc::ServerGenericBidiReactor {
 public:
  CallReactor(std::shared_ptr<internal::Core> core, std::string method)
      : core_(std::move(core)), method_(std::move(method)) {
    const MethodDescriptor* descriptor = FindMethod(method_);
    served_ = descriptor != nullptr && !descriptor->client_streaming();
    if (served_ && descriptor->server_streaming()) stream_ = std::make_shared<StreamState>(this);
    StartRead(&request_);
  }

  void OnReadDone(bool ok) override {
    if (!served_) {
      Finish(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "fakegrpc: method " + method_ + " is not served"));
      return;
    }
    if (!ok) {
      EndCall(grpc::Status(grpc::StatusCode::CANCELLED, "fakegrpc: no request message"));
      return;
    }
    // The core and this call reach this gRPC thread through gRPC's own synchronisation, which
    // ThreadSanitizer cannot see in Debian's build; taking the core's lock once before handing the
    // call to a worker makes the hand-off visible to it.
    { std::lock_guard lock(core_->mutex); }
    if (!core_->workers.Submit([this] { Answer(); })) {
      EndCall(grpc::Status(grpc::StatusCode::UNAVAILABLE, "fakegrpc: server is shutting down"));
    }
  }

  void OnWriteDone(bool ok) override {
    if (stream_) stream_->WriteDone(ok);
  }

  void OnCancel() override {
    if (!stream_) return;
    stream_->Cancel();
    {
      std::lock_guard lock(core_->mutex);
      auto it = core_->methods.find(method_);
      if (it != core_->methods.end()) std::erase(it->second.open, stream_);
    }
    core_->changed.notify_all();
    stream_->Pump();
  }

  void OnDone() override { delete this; }

 private:
  // Finishes a call that no worker answers; a stream's finish goes through its queue so that it
  // happens exactly once.
  void EndCall(grpc::Status status) {
    if (stream_) {
      stream_->End(std::move(status));
      stream_->Release();
      stream_->Pump();
    } else {
      Finish(status);
    }
  }

  void Answer() {
    // A stream does not finish, so this call is not deleted, before Release below, whatever a cancel
    // does meanwhile; the copies keep what the stream's path uses past that point.
    const std::shared_ptr<internal::Core> core = core_;
    const std::shared_ptr<StreamState> stream = stream_;
    const std::string method_name = method_;
    std::string request = ToBytes(request_);
    FakeServer::RawHandler step;
    std::chrono::milliseconds delay{0};
    {
      std::lock_guard lock(core->mutex);
      core->log.push_back({method_name, request});
      auto& method = core->methods[method_name];
      if (!method.once.empty()) {
        step = std::move(method.once.front());
        method.once.pop_front();
      } else {
        step = method.standing;
      }
      delay = method.delay;
    }
    core->changed.notify_all();
    if (delay > std::chrono::milliseconds::zero()) {
      std::unique_lock lock(core->mutex);
      core->changed.wait_for(lock, delay, [&core] { return core->stopping; });
    }

    if (stream) {
      if (core->Open(method_name, step, request, stream)) core->changed.notify_all();
      stream->Release();  // this call may be finished and deleted from here on
      stream->Pump();
      return;
    }
    // A unary call is finished only here, so this call is still alive.
    FakeServer::RawAnswer answer = step ? step(request) : FakeServer::RawAnswer{};
    if (!answer.status.ok()) {
      Finish(answer.status);
      return;
    }
    reply_ = ToBuffer(answer.messages.empty() ? std::string() : answer.messages.front());
    StartWriteAndFinish(&reply_, grpc::WriteOptions(), grpc::Status::OK);
  }

  std::shared_ptr<internal::Core> core_;
  std::string method_;
  bool served_ = false;  // unary or server-streaming, and linked into the process
  grpc::ByteBuffer request_;
  grpc::ByteBuffer reply_;
  std::shared_ptr<StreamState> stream_;  // only for a server-streaming method
};

void StreamState::Pump() {
  std::unique_lock lock(mutex_);
  if (finished_ || writing_) return;
  if (!pending_.empty()) {
    current_ = ToBuffer(pending_.front());
    pending_.pop_front();
    writing_ = true;
    lock.unlock();
    reactor_->StartWrite(&current_);
    return;
  }
  if (end_ && !held_) {
    finished_ = true;
    grpc::Status status = *end_;
    lock.unlock();
    reactor_->Finish(status);
  }
}

}  // namespace internal

std::shared_ptr<StreamState> internal::Core::Open(const std::string& name, const RawHandler& step,
                                                  const std::string& request,
                                                  const std::shared_ptr<StreamState>& state) {
  // The handler's first messages and the registration happen under one lock, the one Push takes:
  // every push after the open reaches the stream, after what the stream starts with.
  std::lock_guard lock(mutex);
  if (stopping) {
    state->End(grpc::Status::OK);
    return nullptr;
  }
  RawAnswer answer = step ? step(request) : RawAnswer{};
  if (!answer.status.ok()) {
    state->End(answer.status);
    return nullptr;
  }
  for (auto& message : answer.messages) state->Enqueue(std::move(message));
  if (state->Cancelled()) return nullptr;
  methods[name].open.push_back(state);
  return state;
}

class internal::Service : public grpc::CallbackGenericService {
 public:
  explicit Service(std::shared_ptr<Core> core) : core_(std::move(core)) {}

  grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* context) override {
    return new CallReactor(core_, context->method());
  }

  std::shared_ptr<Core> core_;
  std::unique_ptr<grpc::Server> server;
  int port = 0;
  std::string host;
};

FakeServer::FakeServer(const std::string& address)
    : core_(std::make_shared<internal::Core>()), service_(std::make_unique<internal::Service>(core_)) {
  { std::lock_guard lock(core_->mutex); }  // the other side of the hand-off in CallReactor::OnReadDone
  grpc::ServerBuilder builder;
  // Without this a second server could bind the same port beside the first one.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  builder.AddListeningPort(address, grpc::InsecureServerCredentials(), &service_->port);
  builder.RegisterCallbackGenericService(service_.get());
  service_->server = builder.BuildAndStart();
  if (!service_->server || service_->port == 0) {
    core_->workers.Join();
    throw std::runtime_error("Cannot listen on " + address);
  }
  service_->host = DialHost(address);
}

FakeServer::~FakeServer() {
  std::vector<std::shared_ptr<StreamState>> open;
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
    for (auto& [name, method] : core_->methods) {
      open.insert(open.end(), method.open.begin(), method.open.end());
      method.open.clear();
    }
  }
  core_->changed.notify_all();
  for (auto& stream : open) {
    stream->End(grpc::Status::OK);
    stream->Pump();
  }
  // Calls still in hand are answered by the workers; whatever is left after the deadline is cancelled.
  service_->server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
  core_->workers.Join();
  service_->server->Wait();
}

int FakeServer::Port() const { return service_->port; }

std::string FakeServer::Address() const { return service_->host + ":" + std::to_string(service_->port); }

void FakeServer::Check(std::string_view method, Kind kind, const google::protobuf::Descriptor* request,
                       const google::protobuf::Descriptor* reply) const {
  const MethodDescriptor* descriptor = FindMethod(method);
  std::string name(method);
  if (descriptor == nullptr) throw std::invalid_argument("fakegrpc: unknown method " + name);
  if (descriptor->client_streaming()) throw std::invalid_argument("fakegrpc: " + name + " streams requests");
  if (kind == Kind::kUnary && descriptor->server_streaming())
    throw std::invalid_argument("fakegrpc: " + name + " is a server stream, not a unary method");
  if (kind == Kind::kStream && !descriptor->server_streaming())
    throw std::invalid_argument("fakegrpc: " + name + " is unary, not a server stream");
  if (request != nullptr && request != descriptor->input_type())
    throw std::invalid_argument("fakegrpc: " + name + " takes " + descriptor->input_type()->full_name() + ", not " +
                                request->full_name());
  if (reply != nullptr && reply != descriptor->output_type())
    throw std::invalid_argument("fakegrpc: " + name + " answers " + descriptor->output_type()->full_name() + ", not " +
                                reply->full_name());
}

void FakeServer::SetStanding(std::string_view method, RawHandler handler) {
  std::lock_guard lock(core_->mutex);
  core_->methods[std::string(method)].standing = std::move(handler);
}

void FakeServer::Enqueue(std::string_view method, RawHandler handler) {
  std::lock_guard lock(core_->mutex);
  core_->methods[std::string(method)].once.push_back(std::move(handler));
}

namespace {
FakeServer::RawHandler Canned(const google::protobuf::Message& reply) {
  return [bytes = reply.SerializeAsString()](const std::string&) {
    return FakeServer::RawAnswer{grpc::Status::OK, {bytes}};
  };
}
FakeServer::RawHandler Failing(grpc::Status status) {
  return [status = std::move(status)](const std::string&) { return FakeServer::RawAnswer{status, {}}; };
}
}  // namespace

void FakeServer::Reply(std::string_view method, const google::protobuf::Message& reply) {
  Check(method, Kind::kUnary, nullptr, reply.GetDescriptor());
  SetStanding(method, Canned(reply));
}

void FakeServer::ReplyOnce(std::string_view method, const google::protobuf::Message& reply) {
  Check(method, Kind::kUnary, nullptr, reply.GetDescriptor());
  Enqueue(method, Canned(reply));
}

void FakeServer::Fail(std::string_view method, grpc::Status status) {
  Check(method, Kind::kAny, nullptr, nullptr);
  SetStanding(method, Failing(std::move(status)));
}

void FakeServer::FailOnce(std::string_view method, grpc::Status status) {
  Check(method, Kind::kAny, nullptr, nullptr);
  Enqueue(method, Failing(std::move(status)));
}

void FakeServer::Delay(std::string_view method, std::chrono::milliseconds delay) {
  Check(method, Kind::kAny, nullptr, nullptr);
  std::lock_guard lock(core_->mutex);
  core_->methods[std::string(method)].delay = delay;
}

int FakeServer::Push(std::string_view method, const google::protobuf::Message& message) {
  Check(method, Kind::kStream, nullptr, message.GetDescriptor());
  std::string bytes = message.SerializeAsString();
  std::vector<std::shared_ptr<StreamState>> sent;
  {
    std::lock_guard lock(core_->mutex);
    auto it = core_->methods.find(method);
    if (it == core_->methods.end()) return 0;
    for (auto& stream : it->second.open) {
      if (stream->Enqueue(bytes)) sent.push_back(stream);
    }
  }
  for (auto& stream : sent) stream->Pump();
  return static_cast<int>(sent.size());
}

int FakeServer::EndStreams(std::string_view method, grpc::Status status) {
  Check(method, Kind::kStream, nullptr, nullptr);
  std::vector<std::shared_ptr<StreamState>> ended;
  {
    std::lock_guard lock(core_->mutex);
    auto it = core_->methods.find(method);
    if (it == core_->methods.end()) return 0;
    ended.swap(it->second.open);
    for (auto& stream : ended) stream->End(status);
  }
  core_->changed.notify_all();
  for (auto& stream : ended) stream->Pump();
  return static_cast<int>(ended.size());
}

int FakeServer::OpenStreams(std::string_view method) const {
  std::lock_guard lock(core_->mutex);
  auto it = core_->methods.find(method);
  return it == core_->methods.end() ? 0 : static_cast<int>(it->second.open.size());
}

bool FakeServer::WaitForStreams(std::string_view method, int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(core_->mutex);
  return core_->changed.wait_for(lock, timeout, [&] {
    auto it = core_->methods.find(method);
    return it != core_->methods.end() && static_cast<int>(it->second.open.size()) >= count;
  });
}

std::vector<Call> FakeServer::Calls() const {
  std::lock_guard lock(core_->mutex);
  return core_->log;
}

std::vector<Call> FakeServer::Calls(std::string_view method) const {
  std::lock_guard lock(core_->mutex);
  std::vector<Call> calls;
  for (const auto& call : core_->log) {
    if (call.method == method) calls.push_back(call);
  }
  return calls;
}

int FakeServer::CallCount(std::string_view method) const {
  std::lock_guard lock(core_->mutex);
  return static_cast<int>(std::ranges::count(core_->log, method, &Call::method));
}

bool FakeServer::WaitForCalls(std::string_view method, int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(core_->mutex);
  return core_->changed.wait_for(lock, timeout,
                                 [&] { return std::ranges::count(core_->log, method, &Call::method) >= count; });
}

}  // namespace fakegrpc
