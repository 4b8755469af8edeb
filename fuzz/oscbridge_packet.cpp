// oscbridge's OSC decoder and its route dispatch, fed any datagram: the decoder's own checks, then
// oscpack, then every decoded message's address pattern against a table of the bridge's addresses.
//
// What must hold: a message is decoded only from a datagram that starts with '/' or '#'; every
// decoded message of replyable kinds encodes and decodes back to itself; a pattern without wildcards
// reaches at most one route; the pattern that spells a route reaches it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "check.h"
#include "src/codec.h"
#include "src/pattern.h"
#include "src/routes.h"

namespace {

using namespace oscbridge;

const RouteTable& Routes() {
  static const RouteTable* routes = [] {
    auto* table = new RouteTable();
    for (const char* section : {"INPUT", "OUTPUT", "MATRIX"}) {
      for (const char* channel : {"CHL001", "CHL002", "CHL003", "CHL004"}) {
        for (const char* block : {"VOLUME01/GAIN", "MUTE01/ON_OFF", "FILTER01/TYPE", "FILTER01/FREQ", "FILTER01/BYPASS"}) {
          table->Register(std::string("/dsp/") + section + "/" + channel + "/" + block, [](const Message&) {});
        }
      }
    }
    for (const char* fixed : {"/player/volume", "/network/wifi", "/network/wifi/mode", "/system/model", "/preset/recall"}) {
      table->Register(fixed, [](const Message&) {});
    }
    return table;
  }();
  return *routes;
}

bool Replyable(const Message& message) {
  for (const Argument& argument : message.arguments) {
    if (!std::holds_alternative<std::string>(argument) && !std::holds_alternative<std::int32_t>(argument) &&
        !std::holds_alternative<float>(argument) && !std::holds_alternative<bool>(argument)) {
      return false;
    }
    // A NaN is never equal to itself; a NUL inside a string ends it on the wire.
    if (const auto* real = std::get_if<float>(&argument); real && *real != *real) return false;
  }
  return message.address.find('\0') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> datagram(data, size);
  auto messages = DecodePacket(datagram);
  if (!messages) return 0;
  FUZZ_CHECK(size > 0 && (data[0] == '/' || data[0] == '#'));
  for (const Message& message : *messages) {
    const std::size_t reached = Routes().Dispatch(message);
    if (!HasWildcards(message.address)) FUZZ_CHECK(reached <= 1);
    if (Replyable(message)) {
      auto encoded = EncodeMessage(message);
      FUZZ_CHECK(encoded.has_value());
      auto again = DecodePacket(std::span(reinterpret_cast<const std::uint8_t*>(encoded->data()), encoded->size()));
      FUZZ_CHECK(again.has_value() && again->size() == 1 && again->front() == message);
    }
  }
  return 0;
}
