#include "network/network_client.h"

#include "basekit/format.h"
#include "basekit/logger.h"
#include "network/netkeeper_client.h"
#include "network/netwarden_client.h"
#include "rpc/dial.h"
#include "sections/readers.h"

namespace cloudlink {

basekit::Result<void> CheckHostname(std::string_view hostname) {
  if (hostname.empty() || hostname.size() > 255 || hostname.back() == '.') {
    return basekit::Fail(basekit::Format("string %s is not a valid hostname", hostname));
  }
  return {};
}

basekit::Result<NetworkClient> NewNetworkClient(SectionReaders& readers, basekit::Logger& log) {
  auto platform = readers.GetPlatform();
  if (!platform) return std::unexpected(platform.error());
  if (*platform == "rpi4") return NetworkClient(NewNetkeeperClient(*rpc::Address("NETKEEPER"), log));
  return NetworkClient(NewNetwardenClient(*rpc::Address("NETWARDEN"), log));
}

}  // namespace cloudlink
