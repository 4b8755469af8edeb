#pragma once
// What the end-to-end tests share: the development stack started afresh for each test, requests to
// its gateway, and the logs of its processes when a check failed.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http_client.h"
#include "stack.h"

namespace e2e {

using serpiogate::testing::HttpResponse;

inline constexpr int kGateway = 8080;

class StackTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // On a failure, the logs of the processes in `logged_`, to see which one went wrong.
  void TearDown() override;

  // One request to the gateway on a connection of its own; a request that gets no answer fails the
  // test and gives status 0.
  HttpResponse Call(std::string_view method, std::string_view target, std::string_view body = {},
                    std::string_view content_type = "application/json");

  std::unique_ptr<Stack> stack_;
  std::vector<std::string> logged_ = {"simpeers", "confhub", "presetvault", "serpiogate"};
};

}  // namespace e2e
