/*
 * Turns a daemon's key into the address to dial and opens a gRPC channel to an address. A lookup
 * upper-cases the key, tries the environment, then falls back to the fixed table. The two steps
 * are separate: dialling takes whatever address string it is handed and never consults the table.
 */
#include "rpc/dial.h"

#include <fmt/format.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

namespace rpc {
namespace {

// Keys must be upper case, since the lookup compares them exactly with an upper-cased key. The
// size must grow with each added row.
constexpr std::array<ServiceAddress, 19> kTable = {{
    {"UPKEEPER", "127.0.0.1:7777"},
    {"NOTIFICATION", "127.0.0.1:5000"},
    {"DSP", "127.0.0.1:60060"},
    {"ITEMSTORE", "127.0.0.1:9878"},
    {"LABELSMITH", "127.0.0.1:9876"},
    {"PEERSCOUT", "127.0.0.1:4569"},
    {"CLOUDLINK", "127.0.0.1:8686"},
    {"BLUETOOTH", "127.0.0.1:60000"},
    {"HEALTHDOC", "127.0.0.1:9999"},
    {"POWERWATCH", "127.0.0.1:9877"},
    {"NETKEEPER", "127.0.0.1:60066"},
    {"NETWARDEN", "127.0.0.1:4567"},
    {"DEVICEPRESET", "127.0.0.1:8585"},
    {"TUNEPLAY", "127.0.0.1:9898"},
    {"KEYACTOR", "127.0.0.1:1472"},
    {"TIMETABLER", "127.0.0.1:23449"},
    {"BUTTONS", "127.0.0.1:6666"},
    {"SYSTEMHAND", "127.0.0.1:49111"},
    {"NDI", "127.0.0.1:50051"},
}};

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  // The unsigned char parameter matters: std::toupper is undefined for negative values other than
  // EOF.
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper;
}

}  // namespace

std::span<const ServiceAddress> AddressTable() { return kTable; }

basekit::Result<std::string> Address(std::string_view key) {
  const std::string upper = UpperCase(key);
  const std::string variable = upper + "_GRPC_SERVER_URL";
  if (const char* value = std::getenv(variable.c_str()); value != nullptr && *value != '\0') return std::string(value);
  const auto entry = std::ranges::find(kTable, std::string_view(upper), &ServiceAddress::key);
  if (entry == kTable.end()) return basekit::Fail(fmt::format("no configuration found for server {}", key));
  return std::string(entry->address);
}

std::shared_ptr<grpc::Channel> Dial(std::string_view address) {
  return grpc::CreateChannel(std::string(address), grpc::InsecureChannelCredentials());
}

}  // namespace rpc
