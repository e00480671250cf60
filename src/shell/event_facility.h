// The `event` facility: page subscriptions to host events, and page-sent events.
#pragma once
#include <memory>

#include "shell/facility.h"

namespace shell {

std::unique_ptr<Facility> make_event_facility();

}  // namespace shell
