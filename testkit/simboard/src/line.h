#pragma once
// The board's end of a pseudo-terminal, and the timing of bytes on a serial line.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "basekit/error.h"

namespace simboard::internal {

class PtyPair {
 public:
  // A raw pair: the board holds both ends, so a client may close its end and open it again.
  static basekit::Result<PtyPair> Open(int baud);
  PtyPair(PtyPair&& other) noexcept;
  PtyPair& operator=(PtyPair&&) = delete;
  ~PtyPair();

  int master() const { return master_; }
  const std::string& SlavePath() const { return slave_path_; }
  // The client's speed: Linux reports the slave's settings on the master.
  int ClientBaud() const;

 private:
  PtyPair(int master, int slave, std::string path) : master_(master), slave_(slave), slave_path_(std::move(path)) {}
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

// The time of one byte on the line: ten bits (start, eight data bits, stop), eleven with a parity bit.
std::chrono::nanoseconds ByteTime(int baud, int bits = 10);

// Sleeps most of the way and waits the rest out, so that a paced line keeps its byte times.
void SleepUntilPrecisely(std::chrono::steady_clock::time_point when);

}  // namespace simboard::internal
