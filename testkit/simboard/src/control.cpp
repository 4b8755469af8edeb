/*
 * Turns the JSON text of a control file into a Control value and applies such a value to a running
 * board. ParseControl has jsontext fill plain records shaped like the JSON, using the Decode
 * overloads, and converts the answer records into scripted answers. Apply then goes through the
 * SimBoard interface in a fixed order: scripts, device state, one-off frames, and the periodic
 * meter frame last. Parsing touches no board, so a text that fails to parse changes nothing on
 * one.
 */
#include "control.h"

#include <map>
#include <nlohmann/json.hpp>

#include "basekit/format.h"
#include "jsontext/reader.h"

namespace simboard::internal {
namespace {

// The keys are views of string literals, which live as long as the program, so the static map may
// hold them without copies.
const std::map<std::string_view, Fault>& FaultNames() {
  static const std::map<std::string_view, Fault> names = {
      {"no-answer", Fault::kNoAnswer},       {"bad-checksum", Fault::kBadChecksum},
      {"length-0", Fault::kLengthZero},      {"length-1", Fault::kLengthOne},
      {"length-65535", Fault::kLengthMax},   {"no-end-byte", Fault::kNoEndByte},
      {"truncated", Fault::kTruncated},      {"noise-before", Fault::kNoiseBefore},
      {"noise-inside", Fault::kNoiseInside}, {"wrong-sender", Fault::kWrongSender},
      {"other-command", Fault::kOtherCommand}, {"duplicate", Fault::kDuplicate},
  };
  return names;
}

// One entry of "answers" as written. The optional members tell a key that was left out from one
// given as 0 or empty, and ParseControl chooses the answer's shape by that.
struct AnswerRecord {
  std::uint8_t address = 0;
  std::uint8_t command = 0;
  std::optional<std::uint8_t> result = {};
  std::optional<Bytes> data = {};
  std::uint8_t status = 0;
  std::optional<Bytes> raw = {};
  std::int64_t delay_ms = 0;
  std::string fault = {};
  bool once = false;
};

basekit::Result<void> Decode(const nlohmann::json& object, AnswerRecord& record) {
  jsontext::ObjectReader in(object);
  in.Read("address", record.address)
      .Read("command", record.command)
      .Read("result", record.result)
      .Read("data", record.data)
      .Read("status", record.status)
      .Read("raw", record.raw)
      .Read("delay_ms", record.delay_ms)
      .Read("fault", record.fault)
      .Read("once", record.once);
  return in.Finish();
}

struct ControlRecord {
  std::vector<AnswerRecord> answers = {};
  std::vector<Bytes> send = {};
  int meters_every_ms = 0;
  MicroControl micro = {};
  DspControl dsp = {};
};

}  // namespace

// Declared in the same namespace as MicroControl, so that argument-dependent lookup finds it; an
// overload in the unnamed namespace would not be found that way for this type.
basekit::Result<void> Decode(const nlohmann::json& object, MicroControl& m) {
  jsontext::ObjectReader in(object);
  in.Read("version", m.version)
      .Read("model", m.model)
      .Read("serial_number", m.serial_number)
      .Read("board_revision", m.board_revision)
      .Read("config", m.config)
      .Read("impedances", m.impedances)
      .Read("restart_delay_ms", m.restart_delay_ms);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, DspControl& d) {
  jsontext::ObjectReader in(object);
  in.Read("project_name", d.project_name).Read("param_file_name", d.param_file_name);
  return in.Finish();
}

namespace {

basekit::Result<void> Decode(const nlohmann::json& object, ControlRecord& record) {
  jsontext::ObjectReader in(object);
  in.Read("answers", record.answers)
      .Read("send", record.send)
      .Read("meters_every_ms", record.meters_every_ms)
      .Read("micro", record.micro)
      .Read("dsp", record.dsp);
  return in.Finish();
}

}  // namespace

basekit::Result<Control> ParseControl(std::string_view text) {
  ControlRecord record;
  if (auto decoded = jsontext::Unmarshal(text, record); !decoded) return std::unexpected(decoded.error());
  Control control;
  control.send = record.send;
  control.meters_every_ms = record.meters_every_ms;
  control.micro = record.micro;
  control.dsp = record.dsp;
  for (const AnswerRecord& a : record.answers) {
    // "raw" wins over "data", and "data" over "result"; an entry with none of them is answered
    // with result 0. With "data" [1, 4, 10] and "status" 0, a "result" in the same entry is
    // ignored.
    Answer answer = a.raw ? Answer::Raw(*a.raw) : a.data ? Answer::Data(*a.data, a.status) : Answer::Result(a.result.value_or(0));
    answer.delay = std::chrono::milliseconds(a.delay_ms);
    if (!a.fault.empty()) {
      auto fault = FaultNames().find(a.fault);
      // One unknown name fails the whole parse, so no Control with only some of its answers is
      // returned.
      if (fault == FaultNames().end()) return basekit::Fail(basekit::Format("unknown fault %q", a.fault));
      answer.fault = fault->second;
    }
    control.answers.push_back({a.address, a.command, a.once, std::move(answer)});
  }
  return control;
}

void Apply(const Control& control, SimBoard& board) {
  // Without this, one-time answers still queued from an earlier control would be used up ahead of
  // the new ones.
  board.ClearScripts();
  for (const ScriptedAnswer& scripted : control.answers) {
    if (scripted.once) {
      board.ScriptOnce(scripted.address, scripted.command, scripted.answer);
    } else {
      board.Script(scripted.address, scripted.command, scripted.answer);
    }
  }
  // One Edit covers both devices, so no request is answered from a half-changed state.
  board.Edit([&](BoardState& state) {
    const MicroControl& m = control.micro;
    if (m.version) state.micro.version = *m.version;
    if (m.model) state.micro.model = *m.model;
    if (m.serial_number) state.micro.serial_number.assign(m.serial_number->begin(), m.serial_number->end());
    if (m.board_revision) state.micro.board_revision = *m.board_revision;
    if (m.config) state.micro.config = *m.config;
    if (m.impedances) {
      for (std::size_t i = 0; i < state.micro.impedances.size(); ++i) {
        // The table keeps its size: a list of two values sets the first two entries and zeroes the
        // rest, and values beyond the table are ignored.
        state.micro.impedances[i] = i < m.impedances->size() ? (*m.impedances)[i] : 0;
      }
    }
    if (m.restart_delay_ms) state.micro.restart_delay = std::chrono::milliseconds(*m.restart_delay_ms);
    if (control.dsp.project_name) state.dsp.project_name = *control.dsp.project_name;
    if (control.dsp.param_file_name) state.dsp.param_file_name = *control.dsp.param_file_name;
  });
  for (const Bytes& frame : control.send) board.Send(frame);
  // Stopped whatever the new period is, so that a control without "meters_every_ms" ends the
  // meters of the one before.
  board.StopPeriodic();
  if (control.meters_every_ms > 0) {
    const std::int8_t readings[48] = {-20, -21, -22, -23};
    board.SendEvery(MeterFrame(0xA2, readings), std::chrono::milliseconds(control.meters_every_ms));
  }
}

}  // namespace simboard::internal
