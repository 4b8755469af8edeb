/*
 * Asks ConnMan's Manager for its technologies and services and builds a record from each entry of
 * the reply. The reply's signature is checked first, then each path and dictionary goes through
 * the matching New function, which fills the generated message by way of DictToStruct. Those
 * functions need no bus, so a single dictionary from elsewhere can be turned into a record in the
 * same way.
 */
#include "src/connman/records.h"

#include "src/connman/fields.h"

namespace netkeeperd::connman {
namespace {

const dbuskit::Target kManager{"net.connman", "/", "net.connman.Manager"};
// The trailing "/" belongs to the prefix, so that the id left after cutting it does not start with
// one.
constexpr std::string_view kServicePrefix = "/net/connman/service/";

// The (path, dictionary) entries of a reply of signature a(oa{sv}).
basekit::Result<std::vector<std::pair<std::string, dbuskit::Value>>> Entries(const std::vector<dbuskit::Value>& reply) {
  // This check is what makes the unchecked access below valid: with this signature, every child
  // has a path at 0 and a dictionary at 1, and Text() holds a value. An empty array passes and
  // gives no entries.
  if (reply.size() != 1 || reply[0].Signature() != "a(oa{sv})") return basekit::Fail("unexpected reply signature");
  std::vector<std::pair<std::string, dbuskit::Value>> entries;
  for (const auto& entry : reply[0].Children()) entries.emplace_back(*entry.Children()[0].Text(), entry.Children()[1]);
  return entries;
}

}  // namespace

basekit::Result<TechnologyRecord> NewTechnology(const std::string& path, const dbuskit::Value& dictionary,
                                                basekit::Logger& log) {
  log.Debug("dbusFactory  NewTechnology Called");
  TechnologyRecord record{path, {}};
  // Properties without a matching field do not fail the fill. Any other error does, and the partly
  // filled record is dropped with it.
  if (auto filled = DictToStruct(dictionary, record.message, log); !filled) return std::unexpected(filled.error());
  return record;
}

basekit::Result<ServiceRecord> NewService(const std::string& path, const dbuskit::Value& dictionary, basekit::Logger& log) {
  log.Debug("dbusFactory  NewService Called");
  ServiceRecord record{path, {}};
  if (auto filled = DictToStruct(dictionary, record.message, log); !filled) return std::unexpected(filled.error());
  // Set after the fill, so the id from the path wins over one in the dictionary.
  // "/net/connman/service/wifi_0242_psk" becomes "wifi_0242_psk".
  record.message.set_id(path.starts_with(kServicePrefix) ? path.substr(kServicePrefix.size()) : path);
  // Covers a missing name as well as an empty one, as both read as "" here.
  if (record.message.name().empty()) record.message.set_name("Unnamed network");
  return record;
}

basekit::Result<std::vector<TechnologyRecord>> GetTechnologies(dbuskit::Bus& bus, basekit::Logger& log) {
  log.Debug("manager GetTechnologies called");
  auto reply = bus.Call(kManager, "GetTechnologies");
  if (!reply) {
    log.Error("error on dbus call GetTechnologies : %+v", reply.error());
    return std::unexpected(reply.error());
  }
  auto entries = Entries(*reply);
  if (!entries) {
    log.Error("error on dbus call GetTechnologies response : %+v", entries.error());
    return std::unexpected(entries.error());
  }
  std::vector<TechnologyRecord> records;
  for (const auto& [path, dictionary] : *entries) {
    auto record = NewTechnology(path, dictionary, log);
    if (!record) return std::unexpected(record.error());
    records.push_back(std::move(*record));
  }
  return records;
}

// Unlike GetTechnologies, errors are returned without being logged here, so reporting them is up
// to the caller.
basekit::Result<std::vector<ServiceRecord>> GetServices(dbuskit::Bus& bus, basekit::Logger& log) {
  log.Debug("manager GetServices called");
  auto reply = bus.Call(kManager, "GetServices");
  if (!reply) return std::unexpected(reply.error());
  auto entries = Entries(*reply);
  if (!entries) return std::unexpected(entries.error());
  std::vector<ServiceRecord> records;
  for (const auto& [path, dictionary] : *entries) {
    auto record = NewService(path, dictionary, log);
    if (!record) return std::unexpected(record.error());
    records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace netkeeperd::connman
