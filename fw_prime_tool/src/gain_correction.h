#pragma once
// The gain correction of the first channels of the DSP section "GAINCORRECTION", by machine model,
// the scheme's channel layout and the audio ADC the board carries.

#include <cstdint>
#include <string>
#include <utility>

#include "basekit/clock.h"
#include "basekit/error.h"
#include "basekit/logger.h"
#include "boardbus/communicator.h"

namespace fwprime {

inline constexpr std::string_view kUnknownAdc = "UNKNOWN";

struct AdcType {
  std::string name;                    // "AK5554", ... or "UNKNOWN"
  std::optional<basekit::Error> error;  // why it is "UNKNOWN"
};

// The ADC of the board revision the microcontroller reports.
AdcType GetADCType(wirebus::Communicator& comm, basekit::Logger& log);

// Lowers GAIN of VOLUME-1 of GAINCORRECTION's first channels: CHL001 to CHL008 by 8 dB for models 99
// and 100; else, for an "AK5534" or an ADC the rule does not know, the four or eight channels the
// scheme's name tells ("4x4", "8x8") by 4 dB. Each write is sent even when the scheme already holds
// the value: the DSP was just loaded from its parameter file, which the scheme does not describe.
// The corrected gains are stored in the scheme file, on disk once this returns. The first failed
// write ends it. `attenuation` is taken, but the gains are those of the rule.
basekit::Result<void> SetGainCorrection(wirebus::Communicator& comm, const std::string& scheme_path,
                                        const std::string& adc_type, float attenuation, std::uint8_t model_code,
                                        basekit::Logger& log, basekit::Clock& clock);

}  // namespace fwprime
