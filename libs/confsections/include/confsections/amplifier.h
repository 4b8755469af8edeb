#pragma once
// amplifier.json: the identity and build of the device.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "basekit/error.h"

namespace jsontext {
class Writer;
}

namespace confsections {

// Members in the order the file's keys are declared; the JSON key of each is in its comment.
// `Plaform` and `OutChanels` keep the spelling that every program of the system uses.
struct AmplifierStruct {
  std::string Plaform = {};     // "platform": "imx8" selects the i.MX8 variant, anything else rpi4
  std::string BoardId = {};     // "board-id"
  std::string DSPBoard = {};    // "dsp-board"
  std::string Family = {};      // "family"
  bool HasAES = false;          // "has-aes"
  bool HasFIR = false;          // "has-fir"
  bool HasLED = false;          // "has-led"
  bool HasV1000 = false;        // "has-v1000"
  std::string Hostname = {};    // "hostname"
  std::int64_t Impedance = 0;   // "impedance"
  std::int64_t InChannels = 0;  // "in-channels"
  std::string LastEditor = {};  // "last-editor"
  std::string Model = {};       // "model"
  std::string ModelId = {};     // "model-id"
  std::string Module1 = {};     // "module1": "NONE" in any case means no amplifier module
  std::string Module2 = {};     // "module2"
  std::int64_t OutChanels = 0;  // "out-channels"
  std::int64_t Power = 0;       // "power"
  std::string Serial = {};      // "serial"
  bool CanParallel = false;     // "can-parallel"

  bool operator==(const AmplifierStruct&) const = default;
};

void Encode(jsontext::Writer& out, const AmplifierStruct& amplifier);
basekit::Result<void> Decode(const nlohmann::json& object, AmplifierStruct& amplifier);

}  // namespace confsections
