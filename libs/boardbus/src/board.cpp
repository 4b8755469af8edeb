#include "boardbus/board.h"

#include <filesystem>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/text.h"

namespace board {
namespace {

const Board kBoards[] = {
    {0, "MBX-100-B", {"AK5554", 5.0}}, {1, "MBX-101-C", {"AK5534", 3.3}}, {2, "MBY-100-A", {"AK5554", 5.0}},
    {3, "MBY-101-A", {"AK5534", 3.3}}, {8, "MBZ-100-B", {"AK5554", 5.0}}, {9, "MBZ-101-D", {"AK5534", 3.3}},
    {10, "MBZ-102-D", {"AK5552", 5.0}},
};

}  // namespace

basekit::Fields FormatFields(const ADC& adc) { return {{"Name", adc.Name}, {"Voltage", adc.Voltage}}; }

basekit::Fields FormatFields(const Board& board) {
  return {{"Id", board.Id}, {"Name", board.Name}, {"ADC", board.Adc}};
}

basekit::Result<std::string> IdentifySystemPlatform(const std::string& root) {
  auto model = basekit::ReadFile((std::filesystem::path(root) / "sys/firmware/devicetree/base/model").string());
  if (!model) return std::unexpected(model.error());
  const std::string lower = basekit::ToLower(*model);
  if (lower.find("raspberry") != std::string::npos) return std::string("rpi4");
  if (lower.find("qmb-pro") != std::string::npos) return std::string("imx8");
  return basekit::Fail(basekit::Format("cannot identify SBC model : %s", *model));
}

std::optional<Board> BoardOfRevision(std::uint8_t revision) {
  for (const Board& b : kBoards) {
    if (b.Id == revision) return b;
  }
  return std::nullopt;
}

}  // namespace board
