#pragma once
// The namespaces the kit's peers run in. Daemons that own a network (connmand, avahi-daemon) run only
// inside a network namespace that the kit made itself, never in the machine's own.

#include <string_view>

#include "basekit/error.h"

namespace buspeers {

// Fails with a clear line unless the process runs as root, which namespaces and the daemons need.
basekit::Result<void> RequireRoot();

// Moves the calling process into new network, mount and UTS namespaces. Call it before any thread
// starts (only the calling thread moves). Mounts stay private to the process; the namespace gets its
// loopback up and a fresh sysfs, whose network devices are the namespace's own.
basekit::Result<void> EnterOwnNamespaces();

// Succeeds only inside a network namespace that EnterOwnNamespaces made and that is not PID 1's:
// otherwise "<what> refused: ...".
basekit::Result<void> RequireOwnNetworkNamespace(std::string_view what);

}  // namespace buspeers
