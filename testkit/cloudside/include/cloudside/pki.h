#pragma once
// The test PKI of the cloud's stand-in, made at run time with the openssl command: a CA, the
// servers' certificate for 127.0.0.1 and localhost, the identity every device presents to the
// bootstrap, and the device identity the bootstrap hands out. For refusals, a second CA with a
// server certificate of its own, and a certificate of the test CA for another host name. Keys are
// P-256, readable by their owner only.

#include <string>
#include <string_view>

#include "basekit/error.h"

namespace cloudside {

struct CertifiedKey {
  std::string certificate = {};  // PEM file
  std::string key = {};          // PEM file, 0600
};

struct Pki {
  std::string folder;
  std::string ca;                // the test CA's certificate: the trust anchor of tests and the stack
  CertifiedKey server;           // 127.0.0.1 and localhost, from the test CA
  std::string other_ca;          // a CA nobody trusts
  CertifiedKey other_ca_server;  // 127.0.0.1 and localhost, from the other CA
  CertifiedKey other_host;       // "other.invalid" only, from the test CA
  CertifiedKey bootstrap;        // the shared bootstrap identity, a client certificate of the test CA
  CertifiedKey device;           // the device's identity, whose common name is `device_id`
  CertifiedKey shadow;           // the shadow service's client identity, "/CN=shadow-service"
  std::string device_id;
};

// Which certificate a server of the stand-in presents.
enum class ServerCertificate {
  kTestCa,     // the good one
  kOtherCa,    // for 127.0.0.1, from a CA the client does not trust
  kOtherHost,  // from the test CA, for another host name
};

// The certificate and key of that kind.
const CertifiedKey& ServerIdentity(const Pki& pki, ServerCertificate which);

// The host name of `other_host`.
inline constexpr std::string_view kOtherHostName = "other.invalid";

// Makes every file anew in `folder` (created when missing). The subject of the bootstrap identity
// is "/CN=vantrel bootstrap identity".
basekit::Result<Pki> MakePki(const std::string& folder, std::string_view device_id = "vantrel-device");

// The text of a PEM file of the PKI.
std::string ReadPem(const std::string& path);

}  // namespace cloudside
