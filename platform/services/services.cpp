// SPDX-License-Identifier: GPL-2.0-or-later
// The state the services keep for each machine they act on.
#include <memory>

#include "platform/machine/machine.h"
#include "platform/services/console.h"

namespace {
struct Services final : ServiceState {
  ConsoleState console;
};
}  // namespace

ConsoleState& console_state(Machine& machine) {
  if (machine.service_state() == nullptr) machine.set_service_state(std::make_unique<Services>());
  return static_cast<Services*>(machine.service_state())->console;
}
