/*
 * Feeds CheckOptions one set of options per row and compares the text of its error, where an empty
 * text means the options were accepted.
 */
#include "src/options.h"

#include <gtest/gtest.h>

namespace oscbridge {
namespace {

TEST(Options, EachValueIsCheckedWithItsText) {
  struct Case {
    Options options;
    const char* error;  // empty: starts
  };
  // Starts from the defaults and changes only what the row names, so nothing else can cause the
  // error.
  const auto with = [](auto change) {
    Options o;
    change(o);
    return o;
  };
  // Both limits of a range are themselves valid: 50 and 2000 pass, 49 and 2001 do not, and port 0
  // is allowed. With two bad ports only the first one checked, the HTTP port, is reported.
  const std::vector<Case> cases = {
      {Options{}, ""},
      {with([](Options& o) { o.timeout_ms = 50; }), ""},
      {with([](Options& o) { o.timeout_ms = 2000; }), ""},
      {with([](Options& o) { o.timeout_ms = 49; }), "Invalid timeout 49, should be in range [50, 2000] milliseconds"},
      {with([](Options& o) { o.timeout_ms = 2001; }), "Invalid timeout 2001, should be in range [50, 2000] milliseconds"},
      {with([](Options& o) { o.osc_port = 70000; }), "Port 70000 is invalid, must be between 0 and 65535"},
      {with([](Options& o) { o.osc_port = 0; }), ""},
      {with([](Options& o) { o.http_port = -1; }), "Port -1 is invalid, must be between 0 and 65535"},
      {with([](Options& o) { o.response_port = 65536; }), "Port 65536 is invalid, must be between 0 and 65535"},
      {with([](Options& o) { o.http_port = 70001, o.response_port = 70002; }), "Port 70001 is invalid, must be between 0 and 65535"},
      {with([](Options& o) { o.address = "::1"; }), "Address ::1 is not a valid IPv4 address"},
      {with([](Options& o) { o.address = "10.0.0"; }), "Address 10.0.0 is not a valid IPv4 address"},
      {with([](Options& o) { o.address = "127.0.0.1"; }), ""},
      {with([](Options& o) { o.response_host = "localhost"; }), "Address localhost is not a valid IPv4 address"},
  };
  for (const Case& c : cases) {
    auto checked = CheckOptions(c.options);
    EXPECT_EQ(checked ? "" : checked.error().Text(), c.error);
  }
}

}  // namespace
}  // namespace oscbridge
