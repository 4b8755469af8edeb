/*
 * Ties one Stack to each test and turns failed connections or requests into test failures without
 * ending the test body.
 */
#include "stack_test.h"

#include <iostream>

namespace e2e {

using serpiogate::testing::HttpClient;

void StackTest::SetUp() {
  auto started = Stack::Start();
  // A failed start returns here with stack_ null; GoogleTest then skips the body but still runs
  // TearDown, hence the check there.
  ASSERT_TRUE(started) << started.error().Text();
  stack_ = std::move(*started);
}

void StackTest::TearDown() {
  if (HasFailure() && stack_) {
    // The logs lie under the stack's root, so they are read before the reset removes it.
    for (const auto& name : logged_) std::cerr << "--- " << name << ".log\n" << stack_->Log(name) << "\n";
  }
  stack_.reset();
}

HttpResponse StackTest::Call(std::string_view method, std::string_view target, std::string_view body,
                             std::string_view content_type) {
  auto client = HttpClient::Connect(kGateway);
  EXPECT_TRUE(client) << client.error().Text();
  if (!client) return {};
  auto answer = client->Request(method, target, body, {{"Content-Type", std::string(content_type)}});
  EXPECT_TRUE(answer) << method << " " << target << ": " << answer.error().Text();
  return answer ? *answer : HttpResponse{};
}

}  // namespace e2e
