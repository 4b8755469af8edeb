#include "reports/notification_receiver.h"

#include <grpcpp/client_context.h>

#include "basekit/logger.h"
#include "clients/service_clients.h"
#include "rpc/follower.h"

namespace cloudlink {

using namespace std::chrono_literals;

bool NotificationThrottle::Admit() {
  const auto now = clock_.Now();
  if (now - last_ <= kQuiet) return false;
  last_ = now;
  return true;
}

void RunNotificationReceiver(NotificatorClient& notificator, NotificationThrottle& throttle, basekit::Clock& clock,
                             basekit::Logger& log, const std::function<void()>& report, std::stop_token stop) {
  while (!stop.stop_requested()) {
    auto pass = notificator.NotificationStream([&](const Notification&) {
      if (throttle.Admit()) report();
    });
    grpc::ClientContext context;
    {
      std::stop_callback cancel(stop, [&context] { context.TryCancel(); });
      (void)pass(&context);
    }
    if (stop.stop_requested()) return;
    log.Warning("Connection closed, trying to restore connection in 10 sec");
    if (!clock.SleepFor(10s, stop)) return;
  }
}

}  // namespace cloudlink
