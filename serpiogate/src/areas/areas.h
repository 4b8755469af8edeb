#pragma once
// The registration list of the gateway's areas (areas.cpp): one line per area.

#include <span>

#include "frame/controller.h"

namespace serpiogate {

std::span<const AreaRegistration> Areas();

}  // namespace serpiogate
