#include "src/releases.h"

#include <filesystem>
#include <optional>

#include "basekit/files.h"
#include "basekit/text.h"

namespace fwprime {
namespace {

// The name without its last extension: the part from the last dot of the last path element on.
std::string TrimExtension(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// "D1.D2.D3", each a decimal integer with an optional sign. A wrong number of parts is `shape_error`;
// a part that is not a number gives the number parser's own error.
basekit::Result<Version> ParseVersion(std::string_view text, std::string_view shape_error) {
  const std::vector<std::string> digits = basekit::Split(text, ".");
  if (digits.size() != 3) return basekit::Fail(std::string(shape_error));
  Version version;
  std::int64_t* fields[] = {&version.Digit1, &version.Digit2, &version.Digit3};
  for (std::size_t i = 0; i < 3; ++i) {
    auto number = basekit::ParseInt(digits[i]);
    if (!number) return std::unexpected(number.error());
    *fields[i] = *number;
  }
  return version;
}


// What differs between the two kinds of release when one is sought: the files that name a release,
// the texts, and the configuration's expected type.
struct MicroKind {
  using Release = MicroFirmwareVersion;
  static constexpr std::string_view kPattern = "*.bin";
  static constexpr std::string_view kCannotScan = "Error. Cannot scan FW folder : %+v";
  static constexpr std::string_view kCannotParse = "Error parsing firmware filename %s";
  static constexpr std::string_view kNoneFound = "No compatible firmware .bin found";
  static constexpr std::string_view kNoneFoundError = "no compatible firmware .bin found";
  static constexpr std::string_view kNotFoundError = "cannot find specified micro firmware version";
  static basekit::Result<Release> Parse(const std::string& path) { return NewMicroFirmwareVersion(path); }
  static const std::string& Type(const Release& release) { return release.Type; }
  static std::string Expected(const ConfigMetadataStruct& config) { return TrimExtension(config.MicroFW); }
  // A micro release of another type is named in the search log; a DSP one is passed over silently.
  static void WrongType(basekit::Logger& plain, const std::string& path, const ConfigMetadataStruct& config) {
    plain.Info("Invalid firmware type for %s : %s", path, config.MicroFW);
  }
};

struct DspKind {
  using Release = DSPFirmwareVersion;
  static constexpr std::string_view kPattern = "*.boot";
  static constexpr std::string_view kCannotScan = "Error. Cannot scan DSP FW folder : %+v";
  static constexpr std::string_view kCannotParse = "Error parsing DSP firmware filename %s";
  static constexpr std::string_view kNoneFound = "No compatible DSP firmware bundle found";
  static constexpr std::string_view kNoneFoundError = "no compatible DSP firmware bundle found";
  static constexpr std::string_view kNotFoundError = "cannot find specified DSP firmware version";
  static basekit::Result<Release> Parse(const std::string& path) { return NewDSPFirmwareVersion(path); }
  static const std::string& Type(const Release& release) { return release.SS; }
  static std::string Expected(const ConfigMetadataStruct& config) { return TrimExtension(config.DspBoot); }
  static void WrongType(basekit::Logger&, const std::string&, const ConfigMetadataStruct&) {}
};

template <class Kind>
basekit::Result<std::vector<std::string>> ReleaseFiles(const std::string& folder, basekit::Logger& plain) {
  auto paths = WalkMatch(folder, Kind::kPattern);
  if (!paths) plain.Info(Kind::kCannotScan, paths.error());
  return paths;
}

template <class Kind>
basekit::Result<typename Kind::Release> Latest(const std::string& folder, const ConfigMetadataStruct& config,
                                               basekit::Logger& plain) {
  auto paths = ReleaseFiles<Kind>(folder, plain);
  if (!paths) return std::unexpected(paths.error());
  const std::string expected = Kind::Expected(config);
  std::optional<typename Kind::Release> latest;
  for (const std::string& path : *paths) {
    auto release = Kind::Parse(path);
    if (!release) {
      plain.Info(Kind::kCannotParse, path);
      continue;
    }
    if (Kind::Type(*release) != expected) {
      Kind::WrongType(plain, path, config);
      continue;
    }
    // Among equal versions the first one met keeps its place.
    if (!latest || GreaterThan(*release, *latest)) latest = std::move(*release);
  }
  if (!latest) {
    plain.Info(Kind::kNoneFound);
    return basekit::Fail(std::string(Kind::kNoneFoundError));
  }
  return *latest;
}

// The first release in walk order whose stem holds the version text and whose type is expected;
// files that do not parse are passed over without a word.
template <class Kind>
basekit::Result<typename Kind::Release> Specific(const std::string& folder, std::string_view version,
                                                 const ConfigMetadataStruct& config, basekit::Logger& plain) {
  auto paths = ReleaseFiles<Kind>(folder, plain);
  if (!paths) return std::unexpected(paths.error());
  const std::string expected = Kind::Expected(config);
  for (const std::string& path : *paths) {
    if (basekit::BaseNameAndTrimExtension(path).find(version) == std::string::npos) continue;
    auto release = Kind::Parse(path);
    if (release && Kind::Type(*release) == expected) return *release;
  }
  return basekit::Fail(std::string(Kind::kNotFoundError));
}

}  // namespace

basekit::Result<MicroFirmwareVersion> NewMicroFirmwareVersion(const std::string& path) {
  constexpr std::string_view kMalformed = "malformed firmware filename";
  const std::vector<std::string> parts = basekit::Split(basekit::BaseNameAndTrimExtension(path), "-");
  if (parts.size() != 2) return basekit::Fail(std::string(kMalformed));
  if (!Exists(path)) return basekit::Fail("micro FW file does not exist");
  auto version = ParseVersion(parts[1], kMalformed);
  if (!version) return std::unexpected(version.error());
  MicroFirmwareVersion release;
  static_cast<Version&>(release) = *version;
  release.Filename = path;
  release.Type = parts[0];
  return release;
}

basekit::Result<DSPFirmwareVersion> NewDSPFirmwareVersion(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  const std::string stem = basekit::BaseNameAndTrimExtension(path);
  DSPFirmwareVersion release;
  release.JsonFile = (folder / (stem + ".json")).string();
  release.PrmFile = (folder / (stem + ".prm")).string();
  release.BootFile = (folder / (stem + ".boot")).string();
  if (!Exists(release.JsonFile) || !Exists(release.PrmFile) || !Exists(release.BootFile)) {
    return basekit::Fail("missing some DSP firmware files");
  }
  constexpr std::string_view kMalformed = "malformed DSP firmware filename";
  const std::vector<std::string> parts = basekit::Split(stem, "-");
  if (parts.size() != 2) return basekit::Fail(std::string(kMalformed));
  auto version = ParseVersion(parts[1], kMalformed);
  if (!version) return std::unexpected(version.error());
  static_cast<Version&>(release) = *version;
  release.SS = parts[0];
  return release;
}

bool GreaterThan(const Version& a, const Version& b) {
  if (a.Digit1 != b.Digit1) return a.Digit1 > b.Digit1;
  if (a.Digit2 != b.Digit2) return a.Digit2 > b.Digit2;
  return a.Digit3 > b.Digit3;
}

std::string BootBaseName(const DSPFirmwareVersion& release) { return BaseName(release.BootFile); }
std::string PrmBaseName(const DSPFirmwareVersion& release) { return BaseName(release.PrmFile); }
std::string JsonBaseName(const DSPFirmwareVersion& release) { return BaseName(release.JsonFile); }

basekit::Result<MicroFirmwareVersion> GetLatestMicroFirmwareRelease(const std::string& folder,
                                                                    const ConfigMetadataStruct& config,
                                                                    basekit::Logger& plain) {
  return Latest<MicroKind>(folder, config, plain);
}

basekit::Result<MicroFirmwareVersion> GetSpecificMicroFirmwareRelease(const std::string& folder,
                                                                      std::string_view version,
                                                                      const ConfigMetadataStruct& config,
                                                                      basekit::Logger& plain) {
  return Specific<MicroKind>(folder, version, config, plain);
}

basekit::Result<DSPFirmwareVersion> GetLatestDSPFirmwareRelease(const std::string& folder,
                                                                const ConfigMetadataStruct& config,
                                                                basekit::Logger& plain) {
  return Latest<DspKind>(folder, config, plain);
}

basekit::Result<DSPFirmwareVersion> GetSpecificDSPFirmwareRelease(const std::string& folder,
                                                                  std::string_view version,
                                                                  const ConfigMetadataStruct& config,
                                                                  basekit::Logger& plain) {
  return Specific<DspKind>(folder, version, config, plain);
}

basekit::Result<std::vector<std::string>> WalkMatch(const std::string& folder, std::string_view pattern) {
  return basekit::Walk(folder, pattern);
}

bool Exists(const std::string& path) { return basekit::Exists(path); }

}  // namespace fwprime
