#pragma once
// Rewrites the scheme file in the background. Rewrites asked for while one runs are coalesced into
// the next, which encodes the structure when it starts, so the file always ends with the newest state.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "basekit/error.h"
#include "basekit/logger.h"

namespace dsp {

class SchemeFileWriter {
 public:
  using Encode = std::function<basekit::Result<std::string>()>;

  SchemeFileWriter(std::string path, Encode encode, basekit::Logger& log);
  // Writes what is still pending, then stops.
  ~SchemeFileWriter();

  void Schedule();
  // Returns once every rewrite scheduled before the call has run.
  void Flush();

 private:
  void Run(std::stop_token stop);
  void WriteOnce();

  const std::string path_;
  const Encode encode_;
  basekit::Logger& log_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::uint64_t scheduled_ = 0;
  std::uint64_t written_ = 0;
  std::jthread thread_;
};

}  // namespace dsp
