/*
 * Turns each chunk from the receiver into at most one key action. BuildActionTables makes one map
 * for presses and one for releases, and DoActions receives a chunk, has the parser name its key,
 * and runs the matching entry on its own thread, so the next chunk waits until the action returns.
 */
#include "src/dispatcher.h"

#include <cstdint>
#include <span>

#include "basekit/logger.h"
#include "src/executor.h"

namespace keyactor {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& chunk) {
  return {reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()};
}

}  // namespace

ActionTables BuildActionTables(Executor& executor) {
  // The lambdas copy this pointer, so the tables may outlive this call but not the executor.
  Executor* ex = &executor;
  return {
      .pressed = {{"volup", [ex] { ex->VolUpPressed(); }}, {"voldown", [ex] { ex->VolDownPressed(); }}},
      .released = {{"power", [ex] { ex->ToggleAmplifierPower(); }},
                   {"bluetooth", [ex] { ex->PairBluetooth(); }},
                   {"play", [ex] { ex->TogglePlayPause(); }},
                   {"mute", [ex] { ex->ToggleMute(); }},
                   {"volup", [ex] { ex->VolUpReleased(); }},
                   {"voldown", [ex] { ex->VolDownReleased(); }},
                   {"next", [ex] { ex->NextSong(); }},
                   {"prev", [ex] { ex->PrevSong(); }}},
      .close_loops = [ex] { ex->CloseLoopsOnErrors(); },
  };
}

void DoActions(basekit::Channel<std::string>& chunks, const ActionTables& actions, const CommandParser& parser,
               basekit::Logger& log, std::stop_token stop) {
  log.Info("started receive data routine");
  for (;;) {
    auto chunk = chunks.Receive(stop);
    if (!chunk) return;
    log.Debug("received cmd : %+v", Bytes(*chunk));
    auto match = parser.Parse(*chunk);
    if (!match) {
      log.Error("error parsing command %+v : %+v", Bytes(*chunk), match.error());
      // The unreadable chunk may have been the release that would have ended a volume loop.
      actions.close_loops();
      continue;
    }
    log.Debug("received command %s %d ( pressed : %d , released %d )", match->name, match->pressed, 1, 0);
    // Any value but 1 counts as a release. A press of "play" finds no entry and does nothing; its
    // release toggles playback.
    const ActionMap& table = match->pressed == 1 ? actions.pressed : actions.released;
    if (auto action = table.find(match->name); action != table.end()) {
      log.Debug("launching function for command %s", match->name);
      action->second();
    }
  }
}

}  // namespace keyactor
