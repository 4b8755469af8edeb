// The preset document reader on any text, over the defaults of a device with no section files. A
// document that reads is written, and its text reads back to the same document and is written to
// the same bytes.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "basekit/logger.h"
#include "check.h"
#include "confsections/section_file.h"
#include "presetdoc/defaults.h"
#include "presetdoc/document.h"
#include "presetdoc/reading.h"

namespace {

namespace fs = std::filesystem;

struct Device {
  basekit::Logger log{basekit::LogStyle::kPlain, [](std::string_view) {}};
  std::string folder;
  confsections::SectionFolder sections;
  presetdoc::PresetDefaults defaults;

  explicit Device(std::string path)
      : folder(std::move(path)), sections(folder), defaults(sections, "fallback-passphrase", log) {}
};

Device& TheDevice() {
  static Device* device = [] {
    std::string pattern = (fs::temp_directory_path() / "presetdoc-fuzz-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    std::atexit([] { std::error_code ignored; fs::remove_all(TheDevice().folder, ignored); });
    return new Device(pattern);
  }();
  return *device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Device& device = TheDevice();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto preset = presetdoc::ReadPresetFromJSON(text, device.defaults, device.log);
  if (!preset) return 0;
  const auto written = presetdoc::Marshal(*preset);
  FUZZ_CHECK(written.has_value());
  const auto reread = presetdoc::ReadPresetFromJSON(*written, device.defaults, device.log);
  FUZZ_CHECK(reread.has_value());
  FUZZ_CHECK(*reread == *preset);
  const auto again = presetdoc::Marshal(*reread);
  FUZZ_CHECK(again.has_value() && fuzz::WithoutNegativeZero(*again) == fuzz::WithoutNegativeZero(*written));
  return 0;
}
