#pragma once
// Which controller board the tools run on, and the amplifier board revisions with the ADC chip each
// carries. Paths are read below a system root ("/" on the device), so tests use a folder of their own.

#include <cstdint>
#include <optional>
#include <string>

#include "basekit/error.h"
#include "basekit/format.h"

namespace board {

struct ADC {
  std::string Name;
  double Voltage = 0;  // the ADC's supply voltage in volts
};

struct Board {
  std::uint8_t Id = 0;  // the revision byte the microcontroller reports
  std::string Name;
  ADC Adc;
};

// %+v renders {Id:1 Name:MBX-101-C ADC:{Name:AK5534 Voltage:3.3}}.
basekit::Fields FormatFields(const ADC& adc);
basekit::Fields FormatFields(const Board& board);

// "rpi4" for a model text holding "raspberry", "imx8" for one holding "qmb-pro" (any letter case);
// else "cannot identify SBC model : <text>". A model file that cannot be read gives its read error.
basekit::Result<std::string> IdentifySystemPlatform(const std::string& root = "/");

// The amplifier board of a revision byte; nothing for a byte not in the table.
std::optional<Board> BoardOfRevision(std::uint8_t revision);

}  // namespace board
