// The section decoders on any text, for every section file. A section that reads is written in its
// file's form, and that text reads back and is written again to the same bytes. Decoding over a
// section is whole or not at all: a failed decode leaves the section as it was.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "check.h"
#include "confsections/section_file.h"
#include "jsontext/reader.h"

namespace {

template <class Section>
void Check(std::string_view text) {
  auto section = confsections::ParseSection<Section>(text);
  if (!section) return;
  const auto written = confsections::SectionText(*section);
  FUZZ_CHECK(written.has_value());
  const auto reread = confsections::ParseSection<Section>(*written);
  FUZZ_CHECK(reread.has_value());
  const auto again = confsections::SectionText(*reread);
  FUZZ_CHECK(again.has_value() && fuzz::WithoutNegativeZero(*again) == fuzz::WithoutNegativeZero(*written));

  // The same value decoded once more over the section that holds it, as a reader over defaults does.
  const auto value = jsontext::Parse(text);
  FUZZ_CHECK(value.has_value());
  Section over = *reread;
  const auto before = confsections::SectionText(over);
  if (!confsections::DecodeSection(*value, over)) FUZZ_CHECK(confsections::SectionText(over) == before);
}

using Checker = void (*)(std::string_view);
constexpr Checker kSections[] = {
    Check<confsections::AmplifierStruct>,       Check<confsections::DSPStruct>,
    Check<confsections::MicroStruct>,           Check<confsections::WifiStruct>,
    Check<confsections::EthernetStruct>,        Check<confsections::BluetoothStruct>,
    Check<confsections::PlayerStruct>,          Check<confsections::OutputConfigurationSection>,
    Check<confsections::GroupsSection>,         Check<confsections::FirSection>,
    Check<confsections::LabelsConfiguration>,   Check<confsections::DevicePresetServiceStruct>,
    Check<confsections::SecurityConfiguration>,
};

}  // namespace

// Input: a byte that chooses the section, then the file's text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  kSections[data[0] % std::size(kSections)](std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  return 0;
}
