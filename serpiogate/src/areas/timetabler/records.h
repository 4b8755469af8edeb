#pragma once
// The scheduler area's JSON records. One tree serves both ways: the stories answered by
// GET /timetabler are decoded by the import route from the same records, so that an answer imports
// unchanged. Every key is always written; Tasks, Hosts and the top-level lists as [] when empty,
// Parameters as the scheduler sent it (null when empty).

#include "frame/web.h"
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "basekit/error.h"

namespace jsontext {
class Writer;
}

namespace serpiogate::timetabler {

// ---- Request bodies ----

struct TimetablerAddStoryDto {
  std::string Name;
  std::int32_t Every = 0;
  std::string What;
  bool Enabled = false;
};

struct TimetablerActionDto {
  std::string Address;
  std::vector<std::string> Parameters;
};

struct TimetablerAddTaskDto {
  std::string Story;
  std::string At;
  TimetablerActionDto Action;
  std::vector<std::string> Hosts;
  bool Enabled = false;
};

// ---- Replies, and the import document ----

// A task's action reads and writes alike.
using TimetablerActionResponse = TimetablerActionDto;

struct TimetablerTaskResponse {
  std::string Id;
  std::string At;
  TimetablerActionResponse Action;
  std::vector<std::string> Hosts;
  bool Enabled = false;
};

struct TimetablerStoryResponse {
  std::string Name;
  std::int32_t Every = 0;
  std::string What;
  std::vector<TimetablerTaskResponse> Tasks;
  bool Enabled = false;
};

// A task is edited with the record it is answered with.
using TimetablerEditTaskDto = TimetablerTaskResponse;

// {"Stories":[...]}: the answer of GET /timetabler and the body of POST /timetabler/import.
struct TimetablerStoriesResponse {
  std::vector<TimetablerStoryResponse> Stories;
};

struct TimetablerActionDescriptionResponse {
  std::string Address;
  std::vector<std::string> Parameters;
  std::string Name;
  bool Dynamic = false;
  std::string DynamicLabel;
  std::string DynamicType;
};

// {"Actions":[...]}
struct TimetablerActionsResponse {
  std::vector<TimetablerActionDescriptionResponse> Actions;
};

void Encode(jsontext::Writer& out, const TimetablerActionDto& record);
void Encode(jsontext::Writer& out, const TimetablerTaskResponse& record);
void Encode(jsontext::Writer& out, const TimetablerStoryResponse& record);
void Encode(jsontext::Writer& out, const TimetablerStoriesResponse& record);
void Encode(jsontext::Writer& out, const TimetablerActionDescriptionResponse& record);
void Encode(jsontext::Writer& out, const TimetablerActionsResponse& record);

basekit::Result<void> Decode(const nlohmann::json& object, TimetablerAddStoryDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, TimetablerActionDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, TimetablerAddTaskDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, TimetablerTaskResponse& record);
basekit::Result<void> Decode(const nlohmann::json& object, TimetablerStoryResponse& record);
basekit::Result<void> Decode(const nlohmann::json& object, TimetablerStoriesResponse& record);

// The records' schemas in the API description.
void DefineTimetablerRecords(Router& router);

}  // namespace serpiogate::timetabler
