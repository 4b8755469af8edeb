#include "standins/netwarden.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "call.h"
#include "netwarden.grpc.pb.h"

namespace {

using namespace netwarden;
using standins_test::Call;
using standins_test::IsRefusal;
using standins_test::Ok;
using Stub = NetwardenService::Stub;

class NetwardenTest : public testing::Test {
 protected:
  // Returns a pointer into the given list, so the result is valid for as long as that list is
  // alive and unmodified. A name that is not listed gives null.
  const Service* Find(const Services& services, const std::string& name) {
    for (const auto& service : services.services()) {
      if (service.name() == name) return &service;
    }
    return nullptr;
  }
  Service Listed(const std::string& name) {
    services_ = Call(*stub_, &Stub::ListServices).reply;
    const Service* service = Find(services_, name);
    return service ? *service : Service();
  }
  Service Named(const std::string& name) {
    Service service;
    service.set_name(name);
    return service;
  }

  Services services_;
  standins::Netwarden netwarden_;
  std::unique_ptr<Stub> stub_ = standins_test::Connect<NetwardenService>(netwarden_.Address());
};

TEST_F(NetwardenTest, StartsWithAWiredConnectionNamedLan3) {
  Service lan3 = Listed("lan3");
  ASSERT_EQ(lan3.ipv4().addresses_size(), 1);
  EXPECT_EQ(lan3.ipv4().addresses(0).address(), "192.168.1.50");
  EXPECT_EQ(lan3.ipv4().addresses(0).netmask(), "255.255.255.0");
  EXPECT_EQ(lan3.ethernet().address(), "02:00:00:00:00:03");
  EXPECT_EQ(lan3.ethernet().method(), "dhcp");
  EXPECT_EQ(lan3.state(), "ready");
  EXPECT_EQ(Listed("lan2").ipv4().addresses_size(), 0);

  // The size is asserted first because the next line reads index 1.
  auto technologies = Call(*stub_, &Stub::ListTechnologies).reply;
  ASSERT_EQ(technologies.technologies_size(), 2);
  EXPECT_TRUE(technologies.technologies(1).connected());
}

TEST_F(NetwardenTest, HostNameReadsBackAsSet) {
  EXPECT_EQ(Call(*stub_, &Stub::GetHostname).reply.hostname(), "amplifier");
  for (const char* name : {"amp-hall", "x"}) {
    Hostname hostname;
    hostname.set_hostname(name);
    ASSERT_TRUE(Ok(Call(*stub_, &Stub::SetHostname, hostname).status));
    EXPECT_EQ(Call(*stub_, &Stub::GetHostname).reply.hostname(), name);
  }
  EXPECT_TRUE(IsRefusal(Call(*stub_, &Stub::SetHostname, Hostname()).status, "host name cannot be empty"));
  // The refused empty name must leave the last accepted one, "x" from the loop, in place.
  EXPECT_EQ(netwarden_.Snapshot().hostname, "x");
}

TEST_F(NetwardenTest, ConnectConfiguresWhatTheClientGave) {
  Service manual = Named("lan2");
  manual.mutable_ipv4()->set_method("manual");
  IPv4Address* address = manual.mutable_ipv4()->add_addresses();
  address->set_address("10.0.0.7");
  address->set_netmask("255.0.0.0");
  manual.mutable_ipv4()->set_gateway("10.0.0.1");
  manual.add_nameservers("10.0.0.2");
  Secret* secret = manual.add_secrets();
  secret->set_key("password");
  secret->set_value("hunter22");
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::Connect, manual).status));

  Service lan2 = Listed("lan2");
  EXPECT_EQ(lan2.state(), "ready");
  EXPECT_EQ(lan2.ipv4().method(), "manual");
  EXPECT_EQ(lan2.ipv4().addresses(0).address(), "10.0.0.7");
  EXPECT_EQ(lan2.ipv4().gateway(), "10.0.0.1");
  EXPECT_THAT(lan2.nameservers(), testing::ElementsAre("10.0.0.2"));
  EXPECT_EQ(lan2.secrets(0).value(), "hunter22");

  // A connect without IPv4 leaves the addressing alone; a DHCP one without addresses keeps the lease.
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::Connect, Named("lan2")).status));
  // The request carried a name and nothing else, so the manual method set by the first connect
  // must still be there.
  EXPECT_EQ(Listed("lan2").ipv4().method(), "manual");
  Service dhcp = Named("lan3");
  dhcp.mutable_ipv4()->set_method("dhcp");
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::Connect, dhcp).status));
  EXPECT_EQ(Listed("lan3").ipv4().addresses(0).address(), "192.168.1.50");

  ASSERT_TRUE(Ok(Call(*stub_, &Stub::ClearSecrets, Named("lan2")).status));
  EXPECT_EQ(Listed("lan2").secrets_size(), 0);
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::Disconnect, Named("lan2")).status));
  EXPECT_EQ(Listed("lan2").state(), "idle");

  // The three methods share one signature, which lets a single loop check that they refuse an
  // unknown name with the same text.
  for (auto method : {&Stub::Connect, &Stub::Disconnect, &Stub::ClearSecrets}) {
    EXPECT_TRUE(IsRefusal(Call(*stub_, method, Named("wlan0")).status, "connection wlan0 not found"));
  }
}

TEST_F(NetwardenTest, PortModesResetAndLinkLocal) {
  const struct {
    grpc::Status (Stub::*call)(grpc::ClientContext*, const EmptyMessage&, EmptyMessage*);
    std::string mode;
  } steps[] = {
      {&Stub::BridgeAdd, "bridge"},     {&Stub::BridgeRemove, "single"}, {&Stub::GatewayAdd, "gateway"},
      {&Stub::GatewayRemove, "single"}, {&Stub::GatewayAdd, "gateway"},  {&Stub::Reset, "single"},
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(Ok(Call(*stub_, step.call).status));
    EXPECT_EQ(netwarden_.Snapshot().port_mode, step.mode);
  }

  // Reset must also undo addressing. The method is moved to "manual" first, so that reading "dhcp"
  // afterwards shows a real change.
  Service manual = Named("lan3");
  manual.mutable_ipv4()->set_method("manual");
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::Connect, manual).status));
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::Reset).status));
  EXPECT_EQ(Listed("lan3").ipv4().method(), "dhcp");

  Boolean off;
  off.set_value(false);
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::LinkLocal, off).status));
  EXPECT_FALSE(netwarden_.Snapshot().link_local);
  EXPECT_FALSE(Listed("lan2").linklocal());
  EXPECT_FALSE(Listed("lan3").linklocal());
}

TEST_F(NetwardenTest, StreamsStartWithTheListAndFollowEveryChange) {
  // A client context serves a single call, so two streams need two contexts.
  grpc::ClientContext services_context, technologies_context;
  auto services = stub_->ServicesStream(&services_context, EmptyMessage());
  auto technologies = stub_->TechnologiesStream(&technologies_context, EmptyMessage());

  // The first read consumes the list sent on opening; without it the reads below would be one
  // message behind.
  Services first;
  ASSERT_TRUE(services->Read(&first));
  EXPECT_EQ(first.services_size(), 2);
  Technologies ports;
  ASSERT_TRUE(technologies->Read(&ports));
  EXPECT_EQ(ports.technologies_size(), 2);

  ASSERT_TRUE(Ok(Call(*stub_, &Stub::Disconnect, Named("lan3")).status));
  Services changed;
  ASSERT_TRUE(services->Read(&changed));
  EXPECT_EQ(Find(changed, "lan3")->state(), "idle");

  // This removes a technology without a call, and the stream must still deliver the shortened
  // list, from 2 entries to 1.
  netwarden_.Edit([](auto& state) { state.technologies.pop_back(); });
  ASSERT_TRUE(technologies->Read(&ports));
  EXPECT_EQ(ports.technologies_size(), 1);

  // A call that changes nothing sends nothing: the next message is the next change.
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::Disconnect, Named("lan3")).status));
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::Connect, Named("lan3")).status));
  // The service was already idle, so a message caused by the repeated disconnect would show "idle"
  // here; reading "ready" proves that the connect was the next thing sent.
  ASSERT_TRUE(services->Read(&changed));
  EXPECT_EQ(Find(changed, "lan3")->state(), "ready");
}

}  // namespace
