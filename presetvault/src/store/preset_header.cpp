/*
 * Builds the header of a new preset and decides whether an existing one fits, from two sources:
 * the hardware daemon, asked for the model first, and dsp.json. NewPresetHeader gives up when
 * either is missing, while CanApplyThisPreset carries on with substitute values and still gives an
 * answer.
 */
#include "store/preset_header.h"

#include "basekit/logger.h"
#include "confsections/section_file.h"
#include "clients/boardhal_client.h"

namespace presetvault {

basekit::Result<presetdoc::DevicePresetHeader> NewPresetHeader(BoardhalClient& boardhal,
                                                               const confsections::SectionFolder& sections,
                                                               int version, const std::string& name,
                                                               const std::string& type, basekit::Logger& log) {
  auto model = boardhal.GetModelID();
  if (!model.ok()) {
    log.Error("Cannot get model ID : %+v", *model.error);
    return basekit::Fail(*model.error);
  }
  auto dsp = sections.GetDSPConfiguration();
  if (!dsp) {
    log.Error("Cannot get dsp configuration : %+v", dsp.error());
    return std::unexpected(dsp.error());
  }
  auto editor = boardhal.GetLastEditor();  // "SERPIO" when it cannot be had
  return presetdoc::DevicePresetHeader{
      .Version = version,
      .Name = name,
      .Model = model.value,
      .Scheme = dsp->OnboardFilename,
      .BlockDataSize = 0,
      .Creator = editor.value,
      .Type = type,
  };
}

bool CanApplyThisPreset(BoardhalClient& boardhal, const confsections::SectionFolder& sections,
                        const presetdoc::DevicePreset& preset) {
  const int model = boardhal.GetModelID().value;  // -1 when the daemon cannot tell
  // An equal model settles it without reading dsp.json. A preset for model 5 on a device of model
  // 7 goes on to the Scheme comparison and fits if the file names are equal.
  if (preset.Header.Model == model) return true;
  auto dsp = sections.GetDSPConfiguration();
  const std::string onboard = dsp ? dsp->OnboardFilename : std::string();
  return preset.Header.Scheme == onboard;
}

}  // namespace presetvault
