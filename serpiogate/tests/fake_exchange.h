/*
 * Runs a router without a network by taking the place of the server's side of an exchange. Serve
 * wraps a FakeExchange in a Context and dispatches it; the request is read through the exchange,
 * whose write calls fill an Answered record that Serve hands back. A test that needs more control
 * can build the exchange and the Context itself and read Result afterwards.
 */
#pragma once
// An in-memory request for tests of the router and the middleware: no sockets.

#include <optional>
#include <string>
#include <string_view>

#include "basekit/text.h"
#include "frame/web.h"
#include "webserve/context.h"
#include "webserve/router.h"

namespace serpiogate::testing {

struct Answered {
  int status = 0;
  Headers headers;
  std::string body;
  bool finished = false;

  // The first match wins, whatever its letter case. A missing header and an empty one both give an
  // empty text; HasHeader tells them apart.
  std::string Header(std::string_view name) const {
    for (const auto& header : headers) {
      if (basekit::EqualFold(header.name, name)) return header.value;
    }
    return {};
  }
  bool HasHeader(std::string_view name) const {
    for (const auto& header : headers) {
      if (basekit::EqualFold(header.name, name)) return true;
    }
    return false;
  }
};

class FakeExchange : public Exchange {
 public:
  FakeExchange(std::string method, std::string target, std::string body = {}, std::string peer = "127.0.0.1") {
    head_.method = std::move(method);
    head_.target = std::move(target);
    head_.peer = std::move(peer);
    body_ = std::move(body);
  }
  RequestHead& MutableHead() { return head_; }
  const RequestHead& Head() const override { return head_; }
  basekit::Result<std::size_t> ReadBody(std::span<char> into) override {
    // Takes the smaller of the space and the rest. A body of 5 bytes read 3 at a time gives 3, 2
    // and then 0, which marks the end.
    const std::size_t n = std::min(into.size(), body_.size() - read_);
    std::copy_n(body_.data() + read_, n, into.data());
    read_ += n;
    return n;
  }
  basekit::Result<void> WriteHead(int status, const Headers& headers, std::optional<std::uint64_t>) override {
    answered_.status = status;
    answered_.headers = headers;
    return {};
  }
  basekit::Result<void> WriteBody(std::string_view data) override {
    answered_.body += data;
    return {};
  }
  basekit::Result<void> FinishBody() override {
    answered_.finished = true;
    return {};
  }
  basekit::Result<std::shared_ptr<WebSocketConnection>> Upgrade() override {
    return basekit::Fail("no websockets in memory");
  }
  const Answered& Result() const { return answered_; }

 private:
  RequestHead head_;
  std::string body_;
  std::size_t read_ = 0;
  Answered answered_;
};

// One request through the router, as the server runs it.
inline Answered Serve(const Router& router, std::string method, std::string target, std::string body = {},
                      std::string peer = "127.0.0.1") {
  FakeExchange exchange(std::move(method), std::move(target), std::move(body), std::move(peer));
  Context context(exchange);
  router.Dispatch(context);
  // Sends the head for a handler that wrote no body; otherwise the recorded status could stay 0.
  context.WriteHeaderNow();
  return exchange.Result();
}

}  // namespace serpiogate::testing
