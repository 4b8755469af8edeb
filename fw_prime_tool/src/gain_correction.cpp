#include "src/gain_correction.h"

#include "basekit/format.h"
#include "boardbus/board.h"
#include "boardbus/dsp/handler.h"
#include "boardbus/micro.h"

namespace fwprime {
namespace {

struct Correction {
  int channels = 0;
  float gain = 0;
};

// Nothing: the ADC needs no correction.
std::optional<Correction> CorrectionFor(const std::string& scheme_path, const std::string& adc_type,
                                        std::uint8_t model_code, basekit::Logger& log) {
  if (model_code == 99 || model_code == 100) return Correction{8, -8};
  int channels = 4;
  if (scheme_path.find("4x4") != std::string::npos) {
    channels = 4;
  } else if (scheme_path.find("8x8") != std::string::npos) {
    channels = 8;
  } else {
    log.Warning("setting default number of channels to attenuate to 4");
  }
  if (adc_type == "AK5554" || adc_type == "AK5552") {
    log.Debug("exit from setting gaincorrection's volmes: nothing to do with ADC %s", adc_type);
    return std::nullopt;
  }
  if (adc_type != "AK5534") {
    log.Warning("ADC type not valid (adc type: '%s')", adc_type);
    log.Warning("setting attenuation to default -4 dB");
  }
  return Correction{channels, -4};
}

}  // namespace

AdcType GetADCType(wirebus::Communicator& comm, basekit::Logger& log) {
  micro::Controller controller(comm, log);
  auto revision = controller.GetBoardRevision();
  if (!revision) {
    log.Error("Cannot get board revision id : %+v", revision.error());
    return {std::string(kUnknownAdc), revision.error()};
  }
  auto board = board::BoardOfRevision(*revision);
  if (!board) return {std::string(kUnknownAdc), basekit::Error("cannot find ADC type for this board")};
  return {board->Adc.Name, std::nullopt};
}

basekit::Result<void> SetGainCorrection(wirebus::Communicator& comm, const std::string& scheme_path,
                                        const std::string& adc_type, float /*attenuation*/, std::uint8_t model_code,
                                        basekit::Logger& log, basekit::Clock& clock) {
  log.Info("setting gaincorrection volumes ...");
  log.Debug("model code: %d", model_code);
  auto handler = dsp::NewDspHandler(scheme_path, comm, "", false, false, log, clock);
  if (!handler) {
    log.Error("error on new dsp handler : %+v", handler.error());
    return std::unexpected(handler.error());
  }
  // The handler goes at the end of this function, once the corrected scheme is on disk; it leaves
  // the board bus open for the steps after it.
  const std::optional<Correction> correction = CorrectionFor(scheme_path, adc_type, model_code, log);
  if (!correction) return {};
  for (int n = 1; n <= correction->channels; ++n) {
    const dsp::BlockInfo block{"GAINCORRECTION", basekit::Format("CHL%03d", n), "VOLUME-1"};
    log.Info("setting %+v to %f dB", block, correction->gain);
    if (auto set = (*handler)->SetParameterAlways(block, "GAIN", correction->gain); !set) {
      log.Error("error setting %+v to %f dB: %+v", block, correction->gain, set.error());
      return set;
    }
  }
  return {};
}

}  // namespace fwprime
