// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a measurement sees of a run on a real-time host. The hosts keep no figures of their own:
// they tell an observer what happened, and the benches and tests that want figures plug one in.
// Every call comes on the thread that runs the program, at the moment it names.
#include <cstdint>

class Machine;

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Emulated time starts: the host shows the machine from here.
  virtual void started(Machine&) {}
  // An emulated frame has started (before the host paces or shows it).
  virtual void frame(Machine&) {}
  // The program waits for a key.
  virtual void waiting_for_key(Machine&) {}
  // The emulated clock was anchored afresh to real time after a stall.
  virtual void resynced(Machine&) {}
  // The host has handed a picture to its display.
  virtual void presented(Machine&) {}
  // The run is over and the host has put its display back; `bytes_sent` is what it wrote to
  // the display's link over the whole run (0 where it has no byte stream of its own).
  virtual void finished(Machine&, std::uint64_t /*bytes_sent*/) {}

  // One that looks at nothing, for a run nobody measures.
  static RunObserver& none();
};
