/*
 * Translates between protobuf messages and the model's structs, by value in both directions, so
 * that the timetable keeps nothing of a message once its rpc has returned. A request passes
 * through the FromGrpc overloads into one Timetable call, whose result Done turns into a status;
 * stored stories travel back through ToGrpc. The service object has no state beyond two references
 * and takes no lock: gRPC may run handlers on several threads at once, and Timetable's own mutex
 * orders them.
 */
#include "src/service.h"

#include <grpcpp/grpcpp.h>

#include "basekit/logger.h"
#include "src/catalogue.h"
#include "src/timetable.h"
#include "timetabler.grpc.pb.h"

namespace timetabler {
namespace {

namespace pb = ::timetablerproto;

// The replies of the editing rpcs are empty, so the status alone carries the outcome. UNKNOWN does
// not mean that nothing changed: after a failed save or rebuild the edit is still in memory.
grpc::Status Done(const basekit::Result<void>& result) {
  if (!result) return grpc::Status(grpc::StatusCode::UNKNOWN, result.error().Text());
  return grpc::Status::OK;
}

Action FromGrpc(const pb::Action& a) { return {a.address(), {a.parameters().begin(), a.parameters().end()}}; }

// The braces fill the model by position. Id and At are both text, so swapping those fields in the
// struct would still compile and mix them up.
Task FromGrpc(const pb::Task& t) {
  return {t.id(), t.at(), FromGrpc(t.action()), {t.hosts().begin(), t.hosts().end()}, t.enabled()};
}

Story FromGrpc(const pb::Story& s) {
  Story story{s.name(), s.every(), s.what(), {}, s.enabled()};
  for (const auto& task : s.tasks()) story.Tasks.push_back(FromGrpc(task));
  return story;
}

void ToGrpc(const Action& a, pb::Action& out) {
  out.set_address(a.Address);
  for (const auto& p : a.Parameters) out.add_parameters(p);
}

void ToGrpc(const Task& t, pb::Task& out) {
  out.set_id(t.Id);
  out.set_at(t.At);
  ToGrpc(t.Action, *out.mutable_action());
  for (const auto& h : t.Hosts) out.add_hosts(h);
  out.set_enabled(t.Enabled);
}

void ToGrpc(const Story& s, pb::Story& out) {
  out.set_name(s.Name);
  out.set_every(s.Every);
  out.set_what(s.What);
  for (const auto& t : s.Tasks) ToGrpc(t, *out.add_tasks());
  out.set_enabled(s.Enabled);
}

class Service final : public pb::TimetablerService::Service {
 public:
  Service(Timetable& timetable, basekit::Logger& log) : timetable_(timetable), log_(log) {}

  grpc::Status List(grpc::ServerContext*, const pb::EmptyMessage*, pb::Stories* reply) override {
    // List returns a copy made under the lock. The loop's reference to its member keeps the whole
    // copy alive until the end, so the conversion runs without the lock.
    for (const Story& story : timetable_.List().Stories) ToGrpc(story, *reply->add_stories());
    return grpc::Status::OK;
  }
  grpc::Status AddStory(grpc::ServerContext*, const pb::AddStoryMessage* r, pb::EmptyMessage*) override {
    return Done(timetable_.AddStory({r->name(), r->every(), r->what(), {}, r->enabled()}));
  }
  grpc::Status AddTask(grpc::ServerContext*, const pb::AddTaskMessage* r, pb::EmptyMessage*) override {
    // The identifier stays empty here because Timetable::AddTask sets a new one.
    return Done(timetable_.AddTask(r->story(), {"", r->at(), FromGrpc(r->action()), {r->hosts().begin(), r->hosts().end()},
                                                r->enabled()}));
  }
  grpc::Status EditStory(grpc::ServerContext*, const pb::AddStoryMessage* r, pb::EmptyMessage*) override {
    // The name selects the story, so this rpc cannot rename one.
    return Done(timetable_.EditStory(r->name(), r->every(), r->what(), r->enabled()));
  }
  grpc::Status EditTask(grpc::ServerContext*, const pb::Task* r, pb::EmptyMessage*) override {
    return Done(timetable_.EditTask(FromGrpc(*r)));
  }
  grpc::Status RemoveStory(grpc::ServerContext*, const pb::String* r, pb::EmptyMessage*) override {
    return Done(timetable_.RemoveStory(r->value()));
  }
  grpc::Status RemoveTask(grpc::ServerContext*, const pb::TaskSelector* r, pb::EmptyMessage*) override {
    return Done(timetable_.RemoveTask(r->story(), r->id()));
  }
  grpc::Status Import(grpc::ServerContext*, const pb::Stories* r, pb::EmptyMessage*) override {
    std::vector<Story> stories;
    // Task identifiers are taken as sent, in contrast to AddTask.
    for (const auto& story : r->stories()) stories.push_back(FromGrpc(story));
    return Done(timetable_.Import(std::move(stories)));
  }
  grpc::Status Clear(grpc::ServerContext*, const pb::EmptyMessage*, pb::EmptyMessage*) override {
    return Done(timetable_.Clear());
  }
  grpc::Status DefaultActions(grpc::ServerContext*, const pb::EmptyMessage*, pb::DefaultActionsMessage* reply) override {
    // The qualification is needed: inside the class the plain name finds this method, not the
    // catalogue's function.
    auto actions = timetabler::DefaultActions();
    if (!actions) {
      // An unreadable catalogue is logged and answered with OK and an empty list.
      log_.Error("Cannot unmarshal default actions : %+v", actions.error());
      return grpc::Status::OK;
    }
    for (const ActionDescription& d : *actions) {
      auto* out = reply->add_actions();
      out->set_address(d.Action.Address);
      for (const auto& p : d.Action.Parameters) out->add_parameters(p);
      out->set_name(d.Name);
      out->set_dynamic(d.Dynamic);
      out->set_dynamiclabel(d.DynamicLabel);
      out->set_dynamictype(d.DynamicType);
    }
    return grpc::Status::OK;
  }

 private:
  // Neither object is owned; both must outlive the service.
  Timetable& timetable_;
  basekit::Logger& log_;
};

}  // namespace

std::unique_ptr<grpc::Service> NewTimetablerService(Timetable& timetable, basekit::Logger& log) {
  return std::make_unique<Service>(timetable, log);
}

}  // namespace timetabler
