// The DSP routes of the scheme: /dsp/section/channel/block/parameter for every parameter, .../TYPE
// for filter blocks and .../BYPASS for every block. A message without arguments reads, one with
// arguments writes.

#include "src/dsp_routes.h"

#include <cmath>

#include "basekit/text.h"
#include "src/controllers.h"
#include "src/convert.h"

namespace oscbridge {
namespace {

constexpr std::string_view kSkippedSections[] = {"FACTORY", "GAINCORRECTION", "SAFETY", "INMETERS"};

// The block and last part of a route's own address, when it has the five parts dsp, section,
// channel, block and last; a scheme name holding a '/' gives a route that does nothing.
struct RouteTarget {
  BlockAddress block;
  std::string last;
};
std::optional<RouteTarget> TargetOf(const std::string& address) {
  auto parts = TokenizeOscAddress(address);
  if (parts.size() != 5 || parts[0] != "dsp") return std::nullopt;
  return RouteTarget{{std::move(parts[1]), std::move(parts[2]), std::move(parts[3])}, std::move(parts[4])};
}

bool IsRelative(const Message& message) {
  if (message.arguments.size() < 2) return false;
  const auto* word = std::get_if<std::string>(&message.arguments[1]);
  return word != nullptr && basekit::EqualFold(*word, "relative");
}

void HandleParameter(const std::string& address, const Message& message, BoardhalService& s, Replier& reply) {
  const auto target = TargetOf(address);
  if (!target) return;
  if (message.arguments.empty()) {
    if (auto value = s.ReadDspParameter(target->block, target->last)) reply.Send({address, {*value}});
    return;
  }
  const bool relative = IsRelative(message);
  auto value = ArgumentsAsFloat32(message);
  // A value that is not a finite number never reaches the hardware daemon.
  if (!value || !std::isfinite(*value)) return;
  const float quantized = Quantize(target->last, *value);
  if (relative) {
    (void)s.WriteDspParameterDelta(target->block, target->last, quantized);
    return;
  }
  if (s.WriteDspParameter(target->block, target->last, quantized)) reply.Send({address, {quantized}});
}

void HandleFilterType(const std::string& address, const Message& message, BoardhalService& s, Replier& reply) {
  const auto target = TargetOf(address);
  if (!target) return;
  if (message.arguments.empty()) {
    if (auto index = s.ReadDspFilterType(target->block)) reply.Send({address, {*index}});
    return;
  }
  auto index = ArgumentsAsInt32(message);
  if (index && s.WriteDspFilterType(target->block, *index)) reply.Send({address, {*index}});
}

void HandleBypass(const std::string& address, const Message& message, BoardhalService& s, Replier& reply) {
  const auto target = TargetOf(address);
  if (!target) return;
  if (message.arguments.empty()) {
    if (auto bypassed = s.ReadDspBypass(target->block)) reply.Send({address, {*bypassed}});
    return;
  }
  auto value = ArgumentsAsInt32(message);
  if (value && s.WriteDspBypass(target->block, *value)) reply.Send({address, {*value}});
}

double RoundHalfAway(double value) { return std::round(value); }

}  // namespace

float Quantize(std::string_view parameter, float value) {
  const double v = value;
  if (parameter == "GAIN" || parameter == "BOOST") return static_cast<float>(RoundHalfAway(v * 2) * 0.5);
  if (parameter == "FREQ" || parameter == "DELAY") return static_cast<float>(TruncateToInt32(v));
  if (parameter == "Q") return static_cast<float>(RoundHalfAway(v / 0.01) * 0.01);
  return value;
}

void RegisterDspRoutes(RouteTable& routes, const DspScheme& scheme, BoardhalService& s, Replier& reply) {
  for (const auto& [section, channels] : scheme.Sections) {
    if (std::ranges::find(kSkippedSections, section) != std::end(kSkippedSections)) continue;
    for (const auto& [channel, blocks] : channels) {
      for (const auto& [block, structure] : blocks) {
        const std::string base = "/dsp/" + section + "/" + channel + "/" + block + "/";
        if (block.starts_with("FILTER")) {
          const std::string address = base + "TYPE";
          routes.Register(address, [address, &s, &reply](const Message& m) { HandleFilterType(address, m, s, reply); });
        }
        const std::string bypass = base + "BYPASS";
        routes.Register(bypass, [bypass, &s, &reply](const Message& m) { HandleBypass(bypass, m, s, reply); });
        for (const auto& [parameter, unused] : structure.Parameters) {
          const std::string address = base + parameter;
          routes.Register(address, [address, &s, &reply](const Message& m) { HandleParameter(address, m, s, reply); });
        }
      }
    }
  }
}

}  // namespace oscbridge
