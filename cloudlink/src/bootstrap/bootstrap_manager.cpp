#include "bootstrap/bootstrap_manager.h"

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/logger.h"
#include "basekit/text.h"
#include "bootstrap/broker.h"
#include "bootstrap/https_get.h"
#include "jsontext/reader.h"
#include "tls/key_pair.h"

namespace cloudlink {

namespace {

using Json = nlohmann::json;

const Json* Find(const Json& root, std::initializer_list<const char*> path) {
  const Json* at = &root;
  for (const char* key : path) {
    if (!at->is_object()) return nullptr;
    auto found = at->find(key);
    if (found == at->end()) return nullptr;
    at = &*found;
  }
  return at;
}

std::string ReadText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return value.dump();
}

// A number, digit text or null (0); anything else is no port.
std::optional<std::int64_t> ReadPort(const Json& value) {
  if (value.is_null()) return 0;
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_string()) {
    auto port = basekit::ParseInt(value.get<std::string>());
    if (port) return *port;
  }
  return std::nullopt;
}

}  // namespace

basekit::Result<BootstrapReply> ParseBootstrapReply(std::string_view body) {
  // Not JSON is read as a document without keys, so the first key is reported missing.
  const Json root = jsontext::Parse(body).value_or(Json());
  BootstrapReply reply;
  const Json* host = Find(root, {"broker", "hostname"});
  if (!host) return basekit::Fail("Cannot parse broker host from bootstrap response");
  reply.BrokerHostname = ReadText(*host);
  const Json* port = Find(root, {"broker", "port"});
  const auto port_number = port ? ReadPort(*port) : std::nullopt;
  if (!port_number) return basekit::Fail("Cannot parse broker port from bootstrap response");
  reply.BrokerPort = *port_number;
  const struct {
    const char* key;
    std::string BootstrapReply::*member;
  } texts[] = {
      {"client-id", &BootstrapReply::ClientID},
      {"certificate", &BootstrapReply::Certificate},
      {"key", &BootstrapReply::PrivateKey},
      {"shadow-prefix", &BootstrapReply::ShadowPrefix},
  };
  for (const auto& text : texts) {
    const Json* value = Find(root, {text.key});
    if (!value) return basekit::Fail(basekit::Format("Cannot parse %s from bootstrap response", text.key));
    reply.*text.member = ReadText(*value);
  }
  return reply;
}

BootstrapManager::BootstrapManager(basekit::Logger& log, std::string serial, std::string bootstrap_url,
                                   BootstrapFiles files)
    : log_(log), serial_(std::move(serial)), bootstrap_url_(std::move(bootstrap_url)), files_(std::move(files)) {}

BootstrapReply BootstrapManager::Reply() const {
  std::lock_guard lock(mutex_);
  return reply_;
}

namespace {

struct Identity {
  std::string certificate;
  std::string key;
};

// The shared identity as the TLS library takes it: both files read, cleaned, and checked to be a pair.
basekit::Result<Identity> LoadIdentity(const BootstrapFiles& files) {
  auto certificate = basekit::ReadFile(files.certificate);
  if (!certificate) return basekit::Fail(certificate.error());
  auto key = basekit::ReadFile(files.key);
  if (!key) return basekit::Fail(key.error());
  Identity identity{SanitizeKey(*certificate), SanitizeKey(*key)};
  if (auto pair = ParseKeyPair(identity.certificate, identity.key); !pair) return basekit::Fail(pair.error());
  return identity;
}

}  // namespace

basekit::Result<std::string> BootstrapManager::Fetch() {
  auto identity = LoadIdentity(files_);
  if (!identity) {
    log_.Error("Cannot load keypair : %+v", identity.error());
    return basekit::Fail(identity.error());
  }
  auto body = HttpsGet({
      .url = basekit::Format("%s/%s", bootstrap_url_, EscapePathSegment(serial_)),
      .certificate_pem = identity->certificate,
      .key_pem = identity->key,
      .trust_anchors = files_.trust_anchors,
  });
  if (!body) {
    const bool reading = body.error().stage == HttpsGetFailure::Stage::kRead;
    log_.Error(reading ? "Cannot read response from bootstrap endpoint %s : %+v" : "Cannot call bootstrap endpoint %s : %+v",
               bootstrap_url_, body.error().error);
    return basekit::Fail(body.error().error);
  }
  return std::move(*body);
}

basekit::Result<void> BootstrapManager::Bootstrap() {
  auto body = Fetch();
  if (!body) return basekit::Fail(body.error());
  auto reply = ParseBootstrapReply(*body);
  if (!reply) {
    log_.Error("%s", reply.error().Text());
    return basekit::Fail(reply.error());
  }
  {
    std::lock_guard lock(mutex_);
    reply_ = std::move(*reply);
  }
  authenticated_.store(true);
  return {};
}

}  // namespace cloudlink
