/*
 * Starts peer processes through the helper at BUSPEERS_ENTER_BINARY, stops them and reads their
 * logs for error texts. StartPeer checks that both programs exist before it starts anything, and
 * the caller owns the returned Program until StopPeer resets it.
 */
#include "peer.h"

#include <csignal>
#include <fstream>
#include <sstream>

#include "buspeers/tools.h"

namespace buspeers::internal {

basekit::Result<std::unique_ptr<progtest::Program>> StartPeer(const std::vector<std::string>& argv,
                                                              const Sandbox& sandbox, const std::string& log,
                                                              const progtest::Program::Env& env) {
  auto enter = Tool(BUSPEERS_ENTER_BINARY);
  if (!enter) return std::unexpected(enter.error());
  auto program = Tool(argv.at(0));
  if (!program) return std::unexpected(program.error());
  // With own_namespaces set and tmpfs {"/run"} the command is the helper, -own-namespaces -tmpfs
  // /run --, then argv. The "--" separates the helper's options from the peer's.
  std::vector<std::string> command = {*enter};
  if (sandbox.own_namespaces) command.push_back("-own-namespaces");
  for (const auto& folder : sandbox.tmpfs) {
    command.push_back("-tmpfs");
    command.push_back(folder);
  }
  command.push_back("--");
  command.insert(command.end(), argv.begin(), argv.end());
  auto peer = std::make_unique<progtest::Program>(command, progtest::OneLog(log), env);
  if (!peer->Started()) return basekit::Fail(peer->StartError());
  return peer;
}

std::string LogTail(const std::string& log) {
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  // A log of 2500 bytes gives "..." and its last 2000 bytes; a log that cannot be opened gives an
  // empty text.
  if (all.size() > 2000) all = "..." + all.substr(all.size() - 2000);
  return all;
}

void StopPeer(std::unique_ptr<progtest::Program>& peer) {
  if (!peer) return;
  peer->Stop(SIGTERM, std::chrono::seconds(5));
  peer.reset();
}

}  // namespace buspeers::internal
