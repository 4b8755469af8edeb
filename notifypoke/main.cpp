// notifypoke: sends one notification, given on the command line, to the configuration hub, which
// fans it out to every subscriber.

#include "basekit/logger.h"
#include "src/options.h"
#include "src/poke.h"

int main(int argc, char** argv) {
  const notifypoke::Options options = notifypoke::ParseOptions(argc, argv);
  basekit::Logger log;

  auto notification = notifypoke::MakeNotification(options);
  if (!notification) log.Fatal("%s", notification.error());

  auto channel = notifypoke::Connect(options.address);
  if (!channel) log.Fatal("Cannot dial %s : %v", options.address, channel.error());
  if (auto sent = notifypoke::Send(*channel, *notification); !sent) log.Fatal("Cannot send notification : %v", sent.error());
  return 0;
}
