#include "bootstrap/https_get.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "basekit/format.h"

namespace cloudlink {

namespace {

struct EasyFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
  std::string text;
  std::size_t limit = 0;
  bool too_long = false;
};

std::size_t Append(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t bytes = size * count;
  if (body->text.size() + bytes > body->limit) {
    body->too_long = true;
    return 0;  // ends the transfer with a write error
  }
  body->text.append(data, bytes);
  return bytes;
}

curl_blob Blob(std::string_view pem) {
  return curl_blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
}

}  // namespace

std::string EscapePathSegment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (unsigned char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0xF];
    }
  }
  return escaped;
}

std::expected<std::string, HttpsGetFailure> HttpsGet(const HttpsGetRequest& request) {
  using Stage = HttpsGetFailure::Stage;
  GlobalInitOnce();
  std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
  if (!curl) return std::unexpected(HttpsGetFailure{Stage::kCall, basekit::Error("cannot start an HTTPS client")});
  CURL* c = curl.get();
  Body body;
  body.limit = request.body_limit;
  char detail[CURL_ERROR_SIZE] = {};
  curl_blob certificate = Blob(request.certificate_pem);
  curl_blob key = Blob(request.key_pem);

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // time-outs without SIGALRM, safe beside other threads
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CAINFO, request.trust_anchors.c_str());
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);  // the named anchors only
  curl_easy_setopt(c, CURLOPT_SSLCERTTYPE, "PEM");
  curl_easy_setopt(c, CURLOPT_SSLCERT_BLOB, &certificate);
  curl_easy_setopt(c, CURLOPT_SSLKEYTYPE, "PEM");
  curl_easy_setopt(c, CURLOPT_SSLKEY_BLOB, &key);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);

  const CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OK) return std::move(body.text);

  std::string text = curl_easy_strerror(code);
  if (body.too_long) {
    text = basekit::Format("response body exceeds %d bytes", request.body_limit);
  } else if (detail[0] != '\0') {
    text += ": ";
    text += detail;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return std::unexpected(HttpsGetFailure{status != 0 ? Stage::kRead : Stage::kCall, basekit::Error(text)});
}

}  // namespace cloudlink
