// Bypass of a block: neutral values written, the state from before kept in the bypass map and its
// file, and brought back on restore. Each operation holds the write lock from start to end.

#include "basekit/format.h"
#include "basekit/text.h"
#include "boardbus/dsp/handler.h"
#include "names.h"

namespace dsp {
namespace {

bool Bypassable(std::string_view block) {
  for (std::string_view part : {"FILTER", "RMSCMP", "PKCOMP", "VOLUME", "RTCRS"}) {
    if (Holds(block, part)) return true;
  }
  return false;
}

constexpr float kSilence = -144.0f;

struct NeutralRow {
  std::string_view part;
  std::vector<std::pair<std::string_view, float>> values;
};

// Looked for in this order; filters and volumes are handled apart.
const std::vector<NeutralRow>& NeutralTable() {
  static const std::vector<NeutralRow> table = {
      {"RMSCMP", {{"CURVA_STD", 21}, {"HOLD", 240}, {"DECAY", 20}}},
      {"PKCOMP", {{"CURVA_STD", 40}, {"DECAY", 800}, {"HOLD", 50}}},
      {"ROUTER", {{"INPSEL", 0}, {"OUTGAIN", 0}}},
      {"SIGDTC", {{"THRESHOLD", -60}, {"TRIGTIME", 2}}},
  };
  return table;
}

}  // namespace

basekit::Result<bool> Communicator::checkBypassByBlockType(const BlockInfo& info, std::string_view kind) {
  if (Holds(kind, "FILTER")) {
    if (auto forced = ForceSetFilterTypeLocked(info, "PARAMETRIC_FILTER"); !forced) return std::unexpected(forced.error());
    return true;
  }
  for (const NeutralRow& row : NeutralTable()) {
    if (!Holds(kind, row.part)) continue;
    for (const auto& [parameter, value] : row.values) {
      if (auto written = SetParameterLocked(info, parameter, value); !written) return std::unexpected(written.error());
    }
    return true;
  }
  if (Holds(kind, "VOLUME") || Holds(kind, "RTCRS")) {
    // A block already silent is opened instead, and there is nothing to restore later.
    const bool silent = readParamFromInMemory(info, "GAIN").value_or(0) == kSilence;
    if (auto written = SetParameterLocked(info, "GAIN", silent ? 0.0f : kSilence); !written) {
      return std::unexpected(written.error());
    }
    return !silent;
  }
  return basekit::Fail(basekit::Format("cannot bypass block type %+v", Upper(info)));
}

basekit::Result<void> Communicator::resetSignalDetect(const BlockInfo& info) {
  for (const auto& [parameter, value] : {std::pair<std::string_view, float>{"THRESHOLD", -100}, {"TRIGTIME", 2}}) {
    if (auto written = SetParameterLocked(info, parameter, value); !written) return written;
  }
  return {};
}

basekit::Result<BlockStructure> Communicator::BypassBlock(const BlockInfo& info) {
  std::lock_guard writes(write_lock_);
  return BypassLocked(info);
}

basekit::Result<BlockStructure> Communicator::BypassLocked(const BlockInfo& info) {
  const BlockInfo upper = Upper(info);
  if (!checkBlockExistence(upper)) return basekit::Fail(basekit::Format("error : cannot find %+v", upper));
  auto first = GetCompleteBlock(upper);
  if (!first) return first;
  if (!Bypassable(upper.Block)) {
    return basekit::Fail(basekit::Format("error : cannot bypass %s , block's type not supported", info.Block));
  }
  log_.Info("bypassing block %+v", upper);
  if (GetBypassedBlockStatusFromBypassedMap(upper)) {
    return basekit::Fail(basekit::Format("block %+v already bypassed", upper));
  }
  auto before = GetCompleteBlock(upper);
  if (!before) return before;
  auto keep = checkBypassByBlockType(upper, upper.Block);
  if (!keep) return std::unexpected(keep.error());
  if (!*keep) return first;
  if (auto stored = addBlockToBypassedMap(upper, *before); !stored) return std::unexpected(stored.error());
  if (auto flagged = setBypassProperty(upper, true); !flagged) return std::unexpected(flagged.error());
  first->Bypass = true;
  return first;
}

basekit::Result<void> Communicator::RestoreBypassedBlock(const BlockInfo& info) {
  std::lock_guard writes(write_lock_);
  return RestoreLocked(info);
}

basekit::Result<void> Communicator::RestoreLocked(const BlockInfo& info) {
  const BlockInfo upper = Upper(info);
  auto stored = GetBypassedLowerBlock(upper);
  if (!stored) return std::unexpected(stored.error());
  log_.Info("restoring bypassed block %+v", upper);
  auto restore = [&]() -> basekit::Result<void> {
    if (Holds(upper.Block, "FILTER")) {
      if (auto forced = ForceSetFilterTypeLocked(upper, stored->Type); !forced) return forced;
    }
    for (const auto& [parameter, value] : stored->Parameters) {
      if (IsNeverWritten(parameter)) continue;
      if (auto written = SetParameterLocked(upper, parameter, value.Value); !written) return written;
    }
    return {};
  };
  if (auto restored = restore(); !restored) {
    return basekit::Fail(basekit::Format("cannot restore bypassed block %+v : %+v", upper, restored.error()));
  }
  if (auto removed = deleteBlockFromBypassedMap(upper); !removed) {
    return basekit::Fail(basekit::Format("error removing %+v from bypassed map : %+v", upper, removed.error()));
  }
  return setBypassProperty(upper, false);
}

basekit::Result<void> Communicator::ToggleBypass(const BlockInfo& info) {
  std::lock_guard writes(write_lock_);
  if (GetBypassedBlockStatusFromBypassedMap(info)) return RestoreLocked(info);
  auto bypassed = BypassLocked(info);
  if (!bypassed) return std::unexpected(bypassed.error());
  return {};
}

}  // namespace dsp
