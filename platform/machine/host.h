// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The seam between the emulated PC and whatever shows it and feeds it: a host sees frames,
// tones and the program's standard output, and supplies keys.
#include <cstdint>
#include <string_view>

#include "platform/pc/clock.h"
#include "platform/pc/display_state.h"
#include "platform/pc/timing.h"

class Machine;

class Host : public InputSource {
 public:
  virtual ~Host() = default;

  // Emulated time has reached the start of a frame; `display` is what that frame shows.
  // Real-time hosts pace here and read their input.
  virtual void frame(Machine& machine, const DisplayState& display) = 0;

  // The program waits for a key, none is waiting and none is scheduled. Return once a key or
  // a break is in the machine (advancing its clock meanwhile), or throw to end the run.
  virtual void wait_input(Machine& machine) = 0;

  // When the next scripted input arrives (NEVER: none); the clock asks as it runs.
  Ticks next_input_time() override { return NEVER; }
  // The input of `next_input_time` is due now.
  virtual void input_due(Machine&) {}

  // Speaker on at `hz` (0: off), as PIT channel 2 and port 61h now make it.
  virtual void tone(Machine&, std::uint32_t /*hz*/) {}
  // The BIOS bell of console output (character 7).
  virtual void bell(Machine&) {}
  // The program closed a file it wrote: complete, and in place at `path` (the name it gave).
  virtual void file_complete(Machine&, std::string_view /*path*/) {}

  // Text the program sends to standard output (the run-time error line, "^C"). The default
  // is DOS's: the console device, BIOS teletype output at the cursor.
  virtual void standard_output(Machine& machine, std::string_view text);

  // Observers for recordings; called for the program's own accesses.
  virtual void port_written(Machine&, std::uint16_t /*port*/, std::uint8_t /*value*/) {}
  virtual void dac_block_written(Machine&, int /*first*/, int /*count*/, const std::uint8_t* /*rgb*/) {}
};
