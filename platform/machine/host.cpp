// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/machine/host.h"

#include "platform/machine/machine.h"

// Sends the text to the machine's own BIOS video, so it appears on the emulated screen.
void Host::standard_output(Machine& machine, std::string_view text) { machine.bios_video().teletype(text); }
