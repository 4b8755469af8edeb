#pragma once
// dsp.json and micro.json: what firmware the DSP and the microcontroller run, as the firmware
// initialiser recorded it after programming.

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "basekit/error.h"

namespace jsontext {
class Writer;
}

namespace confsections {

struct DSPStruct {
  std::string DefaultFW = {};         // "default-fw"
  bool Programmed = false;            // "programmed"
  std::string ProgrammingDate = {};   // "programming-date"
  std::string OnboardVersion = {};    // "onboard-version"
  std::string OnboardFilename = {};   // "onboard-file-name": the DSP program (scheme) on the board
  std::string DefaultPresetDSP = {};  // "default-preset-dsp"
  std::string OnboardPresetDSP = {};  // "onboard-preset-dsp"

  bool operator==(const DSPStruct&) const = default;
};

struct MicroStruct {
  std::string DefaultFW = {};        // "default-fw"
  bool Programmed = false;           // "programmed"
  std::string ProgrammingDate = {};  // "programming-date"
  std::string OnboardVersion = {};   // "onboard-version"
  std::string OnboardFW = {};        // "onboard-fw"

  bool operator==(const MicroStruct&) const = default;
};

void Encode(jsontext::Writer& out, const DSPStruct& dsp);
basekit::Result<void> Decode(const nlohmann::json& object, DSPStruct& dsp);
void Encode(jsontext::Writer& out, const MicroStruct& micro);
basekit::Result<void> Decode(const nlohmann::json& object, MicroStruct& micro);

}  // namespace confsections
