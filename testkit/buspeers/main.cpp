// buspeers: the D-Bus peers of the development stack, in namespaces of their own, on one private bus.
// Prints "buspeers: bus <address>" and one line per peer, then runs until SIGINT or SIGTERM.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "stack.h"

namespace {

int stop_pipe[2] = {-1, -1};

extern "C" void OnStop(int) {
  const char byte = 1;
  [[maybe_unused]] auto written = ::write(stop_pipe[1], &byte, 1);
}

}  // namespace

int main() {
  // A pipe rather than a blocked signal mask: the peers started below would inherit the mask.
  if (::pipe2(stop_pipe, O_CLOEXEC) != 0) return 1;
  std::signal(SIGINT, OnStop);
  std::signal(SIGTERM, OnStop);
  auto stack = buspeers::Stack::Start();
  if (!stack) {
    std::fprintf(stderr, "buspeers: %s\n", stack.error().Text().c_str());
    return 1;
  }
  for (const auto& line : (*stack)->Lines()) std::printf("buspeers: %s\n", line.c_str());
  std::fflush(stdout);
  char byte = 0;
  while (::read(stop_pipe[0], &byte, 1) < 0) {
  }
  stack->reset();
  std::puts("buspeers: stopped");
  return 0;
}
