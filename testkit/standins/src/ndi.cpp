/*
 * Keeps an NDI service in memory and answers its calls from one shared state, guarded by mutex_.
 * The constructor registers the handlers. Connect looks up an id among the state's sources and
 * starts running on it, SetRunning then toggles that, and Disconnect drops the choice. Code in the
 * same process reads the state with Snapshot and alters it with Edit.
 */
#include "standins/ndi.h"

#include "serve.h"

namespace standins {
namespace {

using namespace ndiproto;
using fakegrpc::Answer;

constexpr std::string_view kService = "/ndiproto.NdiService/";

grpc::Status Internal(const std::string& text) { return grpc::Status(grpc::StatusCode::INTERNAL, text); }

Boolean Flag(bool value) {
  Boolean flag;
  flag.set_value(value);
  return flag;
}

}  // namespace

Ndi::Ndi(const std::string& address) : fake_(address) {
  internal::Handlers serve(fake_, kService, mutex_, state_);

  serve.On<Boolean, EmptyMessage>("SetRunning", [](State& s, const Boolean& request) -> Answer<EmptyMessage> {
    // A source must have been chosen by Connect first; without one even a request to stop is
    // refused.
    if (!s.current) return Internal("No source selected");
    s.running = request.value();
    return EmptyMessage();
  });
  serve.On<EmptyMessage, Boolean>("GetRunning", [](State& s, const EmptyMessage&) { return Flag(s.running); });
  serve.On<EmptyMessage, Boolean>("GetFind", [](State& s, const EmptyMessage&) { return Flag(s.find); });
  serve.On<EmptyMessage, NdiStatus>("GetStatus", [](State& s, const EmptyMessage&) {
    NdiStatus status;
    status.set_running(s.running);
    status.set_find(s.find);
    status.set_connected(s.connected);
    if (s.current) *status.mutable_connectedsource() = *s.current;
    for (const auto& source : s.sources) *status.add_availablesources() = source;
    return status;
  });
  serve.On<String, EmptyMessage>("Connect", [](State& s, const String& request) -> Answer<EmptyMessage> {
    // The test is on running, not on connected, so after SetRunning(false) a new Connect can
    // replace the source without a Disconnect.
    if (s.running) return Internal("Ehi bro, I'm already connected!.");
    for (const auto& source : s.sources) {
      if (source.id() != request.value()) continue;
      // Holds a copy, so a later Edit of the sources leaves the chosen one as it was.
      s.current = source;
      s.running = true;
      s.connected = true;
      return EmptyMessage();
    }
    return grpc::Status(grpc::StatusCode::NOT_FOUND, "Source not found");
  });
  serve.On<EmptyMessage, EmptyMessage>("Disconnect", [](State& s, const EmptyMessage&) {
    s.running = false;
    s.connected = false;
    s.current.reset();
    return EmptyMessage();
  });
  serve.On<EmptyMessage, NdiSources>("GetSources", [](State& s, const EmptyMessage&) {
    NdiSources sources;
    for (const auto& source : s.sources) *sources.add_sources() = source;
    return sources;
  });
}

Ndi::State Ndi::Snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void Ndi::Edit(const std::function<void(State&)>& change) {
  // The change runs with the mutex held and must not call Snapshot or Edit, which take it too.
  std::lock_guard lock(mutex_);
  change(state_);
}

}  // namespace standins
