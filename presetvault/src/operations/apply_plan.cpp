/*
 * Decides what an apply will do from the preset's header Type, its DSP sections and the request,
 * calling no daemon. PlanApply settles the kind first, because the job count and the sections
 * allowed both depend on it, then gives each requested audio name one entry in request order.
 * System values affect only the job count and the output configuration flag.
 */
#include "operations/apply_plan.h"

#include <algorithm>
#include <array>
#include <utility>

#include "basekit/text.h"

namespace presetvault {

namespace {

// The index is the wire number, so the order must stay that of SystemSection: FIR stands at index
// 6, which is kFir.
constexpr std::array<std::string_view, 9> kSystemNames = {
    "NONE", "OUTPUTCONFIGURATION", "WIFI", "ETHERNET", "BLUETOOTH", "PLAYER", "FIR", "AES", "LABELS"};

}  // namespace

PresetKind KindOf(std::string_view type) {
  const std::string lower = basekit::ToLower(type);
  if (lower.empty() || lower == "device" || lower == "full") return PresetKind::kFull;
  if (lower == "matrix") return PresetKind::kMatrix;
  return PresetKind::kOther;
}

std::string SystemSectionName(int value) {
  if (value >= 0 && value < static_cast<int>(kSystemNames.size())) return std::string(kSystemNames[value]);
  return std::to_string(value);
}

// The match is exact: "FIR" gives 6, "fir" gives nothing, and neither does a decimal text such as
// "12" that SystemSectionName writes for an unnamed number.
std::optional<int> SystemSectionValue(std::string_view name) {
  for (std::size_t i = 0; i < kSystemNames.size(); ++i)
    if (kSystemNames[i] == name) return static_cast<int>(i);
  return std::nullopt;
}

ApplyPlan PlanApply(const presetdoc::DevicePreset& preset, const std::vector<std::string>& audio,
                    const std::vector<int>& system) {
  ApplyPlan plan;
  plan.kind = KindOf(preset.Header.Type);
  const bool full = plan.kind == PresetKind::kFull;
  // Names are counted as requested, including duplicates and sections later skipped or passed
  // over: three audio names and two system values make 5.
  if (full) plan.jobs = static_cast<int>(audio.size() + system.size());
  if (plan.kind == PresetKind::kMatrix) plan.jobs = 2;
  plan.output_configuration = full && std::ranges::count(system, kOutputConfiguration) > 0;

  const std::vector<std::string> sections = presetdoc::GetDSPSections(preset);
  for (const std::string& name : audio) {
    AudioPlan step{.name = name, .step = AudioStep::kSkipped, .key = {}};
    const std::string upper = basekit::ToUpper(name);
    if (presetdoc::IsNeverAppliedSection(upper)) {
      step.step = AudioStep::kPassedOver;
      plan.audio.push_back(std::move(step));
      continue;
    }
    // The groups follow what was asked for, even when the preset then lacks the section.
    if (full && upper == "INPUT") plan.input_groups = true;
    if (full && upper == "OUTPUT") plan.output_groups = true;

    const bool allowed = full || (plan.kind == PresetKind::kMatrix && (upper == "MATRIX" || upper == "INPATCH"));
    const std::string* found = nullptr;
    // An exact key ends the search; a match differing only in case is kept while the search goes
    // on. With keys INPUT and Input, a request for "Input" takes the second.
    for (const std::string& key : sections) {
      if (key == name) {
        found = &key;
        break;
      }
      if (found == nullptr && basekit::EqualFold(key, name)) found = &key;
    }
    if (allowed && found != nullptr) {
      step.step = AudioStep::kWritten;
      step.key = *found;
    }
    plan.audio.push_back(std::move(step));
  }
  return plan;
}

}  // namespace presetvault
