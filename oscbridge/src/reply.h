#pragma once
// The reply sender: one OSC message per successful command, each from a fresh UDP socket with
// broadcast allowed, to the response host (255.255.255.255 on the device) at the response port. A
// reply that cannot be encoded or sent is lost silently, as the routes expect.

#include <string>

#include "src/message.h"

namespace oscbridge {

class Replier {
 public:
  virtual ~Replier() = default;
  virtual void Send(const Message& reply) = 0;
};

class UdpReplier final : public Replier {
 public:
  UdpReplier(std::string host, int port) : host_(std::move(host)), port_(port) {}
  void Send(const Message& reply) override;

 private:
  const std::string host_;
  const int port_;
};

}  // namespace oscbridge
