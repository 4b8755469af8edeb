/*
 * Makes the keys and certificates of a test cloud by running the openssl command: two separate
 * authorities, and the server and client pairs signed by them. MakePki drives a Maker, which first
 * writes the openssl configuration and then issues one pair per call, each as two files in the
 * same folder. An issuer is found again by its file name, so the authorities must be issued before
 * the pairs they sign. The first failure ends the work, and files made until then stay in the
 * folder.
 */
#include "cloudside/pki.h"

#include <sys/stat.h>

#include <filesystem>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/process.h"

namespace cloudside {

namespace {

// The openssl command's extensions, one section per kind of certificate.
constexpr std::string_view kConfiguration = R"([req]
distinguished_name = dn
[dn]
[authority]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost
[other_host]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:other.invalid
[client]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = clientAuth
)";

// When neither path exists the first one is returned anyway, so the failure appears in Issue, when
// the command is run.
std::string OpensslProgram() {
  for (const char* path : {"/usr/bin/openssl", "/bin/openssl"}) {
    if (basekit::Exists(path)) return path;
  }
  return "/usr/bin/openssl";
}

class Maker {
 public:
  explicit Maker(std::string folder) : folder_(std::move(folder)) {}

  std::string Path(std::string_view name) const { return folder_ + "/" + std::string(name); }

  // The error of creating the folder is dropped because the write that follows fails if the folder
  // is not there. Issue names this configuration file on every call, so Begin has to come first.
  basekit::Result<void> Begin() {
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    return basekit::Write(Path("openssl.cnf"), kConfiguration, 0644);
  }

  // A key and its certificate, "<name>.key" and "<name>.crt": self-signed when `issuer` is empty,
  // else signed by the issuer's pair.
  basekit::Result<CertifiedKey> Issue(std::string_view name, std::string_view subject, std::string_view extensions,
                                      std::string_view issuer = {}) {
    CertifiedKey pair{Path(std::string(name) + ".crt"), Path(std::string(name) + ".key")};
    std::vector<std::string> argv = {OpensslProgram(), "req", "-config", Path("openssl.cnf"), "-x509",
                                     "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-noenc",
                                     "-keyout", pair.key, "-out", pair.certificate, "-days", "3650",
                                     "-subj", std::string(subject), "-extensions", std::string(extensions)};
    // With -CA and -CAkey the -x509 request is signed by that pair instead of by its own new key.
    // Issuer "ca" means ca.crt and ca.key in the folder.
    if (!issuer.empty()) {
      argv.insert(argv.end(), {"-CA", Path(std::string(issuer) + ".crt"), "-CAkey", Path(std::string(issuer) + ".key")});
    }
    auto ran = basekit::Run(argv, {.time_limit = std::chrono::seconds(30)});
    if (!ran) return basekit::Fail(ran.error());
    // Here the command did run but reported failure, so its stderr text is the useful part of the
    // error.
    if (!ran->Status()) return basekit::Fail(basekit::Format("openssl %s: %s", name, ran->err));
    if (::chmod(pair.key.c_str(), 0600) != 0) return basekit::Fail(basekit::PathError("chmod", pair.key, errno));
    return pair;
  }

 private:
  std::string folder_;
};

}  // namespace

basekit::Result<Pki> MakePki(const std::string& folder, std::string_view device_id) {
  Maker maker(folder);
  if (auto begun = maker.Begin(); !begun) return basekit::Fail(begun.error());
  Pki pki;
  pki.folder = folder;
  pki.device_id = std::string(device_id);
  auto ca = maker.Issue("ca", "/CN=vantrel test cloud CA", "authority");
  // If the first authority failed, its error is passed on in other_ca, so the one check below
  // covers both and ca holds a value wherever it is dereferenced.
  auto other_ca = ca ? maker.Issue("other-ca", "/CN=vantrel other CA", "authority") : ca;
  if (!other_ca) return basekit::Fail(other_ca.error());
  pki.ca = ca->certificate;
  pki.other_ca = other_ca->certificate;
  const struct {
    CertifiedKey Pki::*member;
    const char* name;
    std::string subject;
    const char* extensions;
    const char* issuer;
  } leaves[] = {
      {&Pki::server, "server", "/CN=localhost", "server", "ca"},
      {&Pki::other_ca_server, "other-ca-server", "/CN=localhost", "server", "other-ca"},
      {&Pki::other_host, "other-host", "/CN=other.invalid", "other_host", "ca"},
      {&Pki::bootstrap, "bootstrap", "/CN=vantrel bootstrap identity", "client", "ca"},
      {&Pki::device, "device", "/CN=" + std::string(device_id), "client", "ca"},
      {&Pki::shadow, "shadow", "/CN=shadow-service", "client", "ca"},
  };
  for (const auto& leaf : leaves) {
    auto pair = maker.Issue(leaf.name, leaf.subject, leaf.extensions, leaf.issuer);
    if (!pair) return basekit::Fail(pair.error());
    pki.*leaf.member = *pair;
  }
  return pki;
}

// The result refers into the given Pki, which must outlive it.
const CertifiedKey& ServerIdentity(const Pki& pki, ServerCertificate which) {
  switch (which) {
    case ServerCertificate::kOtherCa:
      return pki.other_ca_server;
    case ServerCertificate::kOtherHost:
      return pki.other_host;
    case ServerCertificate::kTestCa:
      break;
  }
  return pki.server;
}

std::string ReadPem(const std::string& path) { return basekit::ReadFile(path).value_or(""); }

}  // namespace cloudside
