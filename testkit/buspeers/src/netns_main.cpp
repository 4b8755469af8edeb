// The main of tests whose peers own a network: the test process moves into network, mount and UTS
// namespaces of its own before GoogleTest (or anything else) starts a thread. The test and every peer
// it starts share that namespace's loopback, so ports never clash between tests run at once, and
// sysctl and host-name changes stay inside.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "buspeers/namespaces.h"

int main(int argc, char** argv) {
  if (auto entered = buspeers::EnterOwnNamespaces(); !entered) {
    std::fprintf(stderr, "%s\n", entered.error().Text().c_str());
    return 1;
  }
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
