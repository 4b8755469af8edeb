// pcmbridge: audio both ways between an ALSA device and the network audio engine.
#include <iostream>
#include <string>
#include <vector>

#include "src/bridge.h"
#include "src/options.h"

int main(int argc, char** argv) {
  const auto command = pcmbridge::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::cout);
  if (command.exit) return command.status;
  pcmbridge::Bridge bridge(command.options);
  return bridge.run();
}
