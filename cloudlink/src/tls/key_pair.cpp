/*
 * Parses a certificate and its private key from PEM text in memory and confirms that they match.
 * ParseKeyPair stops at the first step that fails, and TakeTlsError adds OpenSSL's queued reason
 * to that step's message.
 */
#include "tls/key_pair.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

namespace cloudlink {

namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// The BIO reads the caller's bytes in place without copying them, so `text` must outlive it.
std::unique_ptr<BIO, BioFree> MemoryBio(std::string_view text) {
  return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

}  // namespace

// Takes the oldest queued reason and drops the rest, so that a later failure does not report them.
std::string TakeTlsError(std::string_view fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  char reason[256];
  ERR_error_string_n(code, reason, sizeof(reason));
  return std::string(fallback) + ": " + reason;
}

basekit::Result<KeyPair> ParseKeyPair(std::string_view certificate_pem, std::string_view key_pem) {
  KeyPair pair;
  // No password callback: an encrypted key fails to parse instead of prompting on the terminal.
  auto certificate_bio = MemoryBio(certificate_pem);
  // Reads only the first certificate in the text.
  pair.certificate.reset(PEM_read_bio_X509(certificate_bio.get(), nullptr, nullptr, const_cast<char*>("")));
  if (!pair.certificate) return basekit::Fail(TakeTlsError("cannot parse the certificate"));
  auto key_bio = MemoryBio(key_pem);
  pair.key.reset(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, const_cast<char*>("")));
  if (!pair.key) return basekit::Fail(TakeTlsError("cannot parse the private key"));
  if (X509_check_private_key(pair.certificate.get(), pair.key.get()) != 1) {
    return basekit::Fail(TakeTlsError("the private key does not match the certificate"));
  }
  // Leaves the thread's queue empty on success too, so no leftover reason is attached to a later
  // error.
  ERR_clear_error();
  return pair;
}

}  // namespace cloudlink
