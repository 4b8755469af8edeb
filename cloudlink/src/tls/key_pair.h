#pragma once
// A PEM certificate and its private key, parsed from memory and checked to belong together. The
// texts never touch the disk, and no error text quotes them.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>

#include "basekit/error.h"

namespace cloudlink {

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct PrivateKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

struct KeyPair {
  std::unique_ptr<X509, X509Free> certificate;
  std::unique_ptr<EVP_PKEY, PrivateKeyFree> key;
};

// Fails with "cannot parse the certificate", "cannot parse the private key" or "the private key
// does not match the certificate".
basekit::Result<KeyPair> ParseKeyPair(std::string_view certificate_pem, std::string_view key_pem);

// The issuing library's reason for the last failure on this thread, or `fallback`, and clears the
// queue of reasons.
std::string TakeTlsError(std::string_view fallback);

}  // namespace cloudlink
