/*
 * Translates between the gateway's timetabler records and the scheduler's protobuf messages, with
 * one unary gRPC call per operation. Operations that change something build a request through the
 * local helpers and pass the reply to Done, while List and DefaultActions convert the reply into
 * records. Init must succeed before any other operation, because the others dereference client_,
 * which is null until then. No stories or tasks are kept here, so each call asks the daemon again.
 */
#include "areas/timetabler/timetabler_service.h"

#include "frame/client.h"
#include "timetabler.grpc.pb.h"

namespace serpiogate::timetabler {
namespace {

using Stub = timetablerproto::TimetablerService::Stub;

// Drops the empty message, so callers see only success or the call's own error, unchanged.
basekit::Result<void> Done(const basekit::Result<timetablerproto::EmptyMessage>& reply) {
  if (!reply) return std::unexpected(reply.error());
  return {};
}

std::vector<std::string> Texts(const google::protobuf::RepeatedPtrField<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

// Parameters are appended, not replaced, so the target must be a fresh message; their order is
// kept.
void CopyAction(const TimetablerActionDto& from, timetablerproto::Action& to) {
  to.set_address(from.Address);
  for (const auto& parameter : from.Parameters) to.add_parameters(parameter);
}

// The task's fields in the contract, its action always set.
template <class Record, class Message>
void CopyTask(const Record& from, Message& to) {
  // AddTask, EditTask and Import share this code for different record and message types. The story
  // name and the task id are left to the caller, since not every message has them.
  to.set_at(from.At);
  // Calling mutable_action() marks the submessage as present even when the address and the
  // parameters are empty.
  CopyAction(from.Action, *to.mutable_action());
  for (const auto& host : from.Hosts) to.add_hosts(host);
  to.set_enabled(from.Enabled);
}

timetablerproto::AddStoryMessage StoryMessage(const TimetablerAddStoryDto& story) {
  timetablerproto::AddStoryMessage message;
  message.set_name(story.Name);
  message.set_every(story.Every);
  message.set_what(story.What);
  message.set_enabled(story.Enabled);
  return message;
}

// A task without an action has an empty address and no parameters.
TimetablerTaskResponse TaskRecord(const timetablerproto::Task& task) {
  // Reading an unset action yields protobuf's default instance, so no has_action() check is
  // needed.
  return {.Id = task.id(),
          .At = task.at(),
          .Action = {.Address = task.action().address(), .Parameters = Texts(task.action().parameters())},
          .Hosts = Texts(task.hosts()),
          .Enabled = task.enabled()};
}

TimetablerStoryResponse StoryRecord(const timetablerproto::Story& story) {
  TimetablerStoryResponse record{.Name = story.name(), .Every = story.every(), .What = story.what(), .Tasks = {},
                                 .Enabled = story.enabled()};
  record.Tasks.reserve(story.tasks_size());
  for (const auto& task : story.tasks()) record.Tasks.push_back(TaskRecord(task));
  return record;
}

}  // namespace

// Defined here so that the header needs no gRPC or generated includes.
struct TimetablerService::Client {
  std::unique_ptr<Stub> stub;
};

TimetablerService::TimetablerService() = default;
// Defaulted where Client is complete: unique_ptr cannot delete an incomplete type, so defaulting
// this in the header would break the build.
TimetablerService::~TimetablerService() = default;

basekit::Result<void> TimetablerService::Init() {
  auto channel = ConnectService("TIMETABLER");
  if (!channel) return std::unexpected(channel.error());
  // Reached only with a channel, so a failed Init leaves client_ as it was. Success does not show
  // that the daemon is up, because the dial is lazy; a daemon that is down shows up in the first
  // call.
  client_ = std::make_unique<Client>(Client{timetablerproto::TimetablerService::NewStub(*channel)});
  return {};
}

basekit::Result<TimetablerStoriesResponse> TimetablerService::List() {
  auto reply = UnaryCall(*client_->stub, &Stub::List, timetablerproto::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  TimetablerStoriesResponse stories;
  stories.Stories.reserve(reply->stories_size());
  for (const auto& story : reply->stories()) stories.Stories.push_back(StoryRecord(story));
  return stories;
}

basekit::Result<void> TimetablerService::AddStory(const TimetablerAddStoryDto& story) {
  return Done(UnaryCall(*client_->stub, &Stub::AddStory, StoryMessage(story)));
}

basekit::Result<void> TimetablerService::EditStory(const TimetablerAddStoryDto& story) {
  return Done(UnaryCall(*client_->stub, &Stub::EditStory, StoryMessage(story)));
}

basekit::Result<void> TimetablerService::RemoveStory(const std::string& name) {
  timetablerproto::String request;
  request.set_value(name);
  return Done(UnaryCall(*client_->stub, &Stub::RemoveStory, request));
}

basekit::Result<void> TimetablerService::AddTask(const TimetablerAddTaskDto& task) {
  timetablerproto::AddTaskMessage request;
  request.set_story(task.Story);
  CopyTask(task, request);
  return Done(UnaryCall(*client_->stub, &Stub::AddTask, request));
}

basekit::Result<void> TimetablerService::EditTask(const TimetablerEditTaskDto& task) {
  timetablerproto::Task request;
  request.set_id(task.Id);
  CopyTask(task, request);
  return Done(UnaryCall(*client_->stub, &Stub::EditTask, request));
}

// The selector carries the story as well as the id, whereas EditTask sends no story.
basekit::Result<void> TimetablerService::RemoveTask(const std::string& story, const std::string& id) {
  timetablerproto::TaskSelector request;
  request.set_story(story);
  request.set_id(id);
  return Done(UnaryCall(*client_->stub, &Stub::RemoveTask, request));
}

// Takes the record type that List returns, so a listing can be sent back as it is, task ids
// included. An empty list is still sent, as a request without stories.
basekit::Result<void> TimetablerService::Import(const TimetablerStoriesResponse& stories) {
  timetablerproto::Stories request;
  for (const auto& story : stories.Stories) {
    // The new element belongs to request and is filled in place through the reference, so no
    // finished story has to be copied in.
    timetablerproto::Story& message = *request.add_stories();
    message.set_name(story.Name);
    message.set_every(story.Every);
    message.set_what(story.What);
    for (const auto& task : story.Tasks) {
      timetablerproto::Task& added = *message.add_tasks();
      added.set_id(task.Id);
      CopyTask(task, added);
    }
    message.set_enabled(story.Enabled);
  }
  return Done(UnaryCall(*client_->stub, &Stub::Import, request));
}

basekit::Result<void> TimetablerService::Clear() {
  return Done(UnaryCall(*client_->stub, &Stub::Clear, timetablerproto::EmptyMessage()));
}

basekit::Result<TimetablerActionsResponse> TimetablerService::DefaultActions() {
  auto reply = UnaryCall(*client_->stub, &Stub::DefaultActions, timetablerproto::EmptyMessage());
  if (!reply) return std::unexpected(reply.error());
  TimetablerActionsResponse actions;
  actions.Actions.reserve(reply->actions_size());
  for (const auto& action : reply->actions()) {
    // Designated initialisers must follow the record's declaration order, so moving a field in the
    // record means moving it here too.
    actions.Actions.push_back({.Address = action.address(),
                               .Parameters = Texts(action.parameters()),
                               .Name = action.name(),
                               .Dynamic = action.dynamic(),
                               .DynamicLabel = action.dynamiclabel(),
                               .DynamicType = action.dynamictype()});
  }
  return actions;
}

}  // namespace serpiogate::timetabler
