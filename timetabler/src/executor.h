#pragma once
// Sends what fired jobs run: for each host of a task, in order, one OSC message with the action's
// address and one argument per parameter (a decimal integer in the 32-bit range as i, else a float
// as f, else the text as s), as one UDP datagram to the OSC port of the host. A host name is
// resolved by Avahi when the system bus was reached, else by the system's resolver. Executions run
// on a small pool of tasks; a failed send is dropped and the next host is served all the same.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "basekit/channel.h"
#include "basekit/error.h"
#include "src/schedule.h"

namespace basekit {
class Logger;
}

namespace timetabler {

inline constexpr int kOscPort = 10007;

using OscArgument = std::variant<std::int32_t, float, std::string>;

// The argument a parameter text becomes. An integer text beyond the 32-bit range takes the float
// rule (5000000000 is 5e9).
OscArgument TypedParameter(const std::string& text);

// The datagram of one message, OSC 1.0.
std::string EncodeOsc(const std::string& address, const std::vector<OscArgument>& arguments);

// Avahi's ResolveHostName.
class HostResolver {
 public:
  virtual ~HostResolver() = default;
  virtual basekit::Result<std::string> Resolve(const std::string& host) = 0;
};

class Executor {
 public:
  // `resolver` may be null: then every host is used as written, with a warning. `port` is the OSC
  // port of the hosts (kOscPort; tests give another).
  Executor(std::shared_ptr<HostResolver> resolver, basekit::Logger& log, int port = kOscPort, int workers = 4);
  ~Executor();  // stops the pool; executions still queued are dropped
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Queues an execution; false (it is dropped, with a warning) when kMaxQueued are waiting.
  bool Submit(Execution execution);
  // Runs one execution in the calling task.
  void Execute(const Execution& execution);

  static constexpr std::size_t kMaxQueued = 20000;

 private:
  std::shared_ptr<HostResolver> resolver_;
  basekit::Logger& log_;
  const int port_;
  basekit::Channel<Execution> queue_{kMaxQueued};
  std::vector<std::jthread> workers_;
};

}  // namespace timetabler
