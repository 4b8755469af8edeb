// fw_prime_tool: brings a freshly assembled board to a working state, once.

#include "src/logs.h"
#include "src/options.h"
#include "src/run.h"

int main(int argc, char** argv) {
  const fwprime::CommandLine line = fwprime::ParseOptions(argc, argv);
  fwprime::Logs logs;
  return fwprime::Run(line, logs);
}
