// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/machine/machine.h"

#include <cstdlib>

namespace {
Machine* g_current = nullptr;
}  // namespace

Machine& Machine::current() { return *g_current; }
Machine* Machine::current_or_null() { return g_current; }

Machine::Machine(Host& host, const MachineConfig& config)
    : host_(host), clock_(*this, host_), bios_keyboard_(keyboard_, clock_), bios_video_(vga_, bios_, clock_, *this) {
  bios_video_.set_mode(3);
  if (config.rows == 43 || config.rows == 50) bios_video_.load_8x8_font(config.rows == 43 ? 350 : 400);
  if (config.initial_mode != 3) bios_.set_byte(bda::MODE, config.initial_mode);
}

Machine::~Machine() {
  abandon_open_files();
  if (g_current == this) g_current = previous_;
}

int Machine::run(void (*entry)()) {
  // A library that ends the process with exit() (Xlib when its display goes away) must not
  // leave an unfinished file behind either.
  static const bool exit_hook = [] {
    std::atexit([] {
      if (Machine* m = current_or_null()) m->abandon_open_files();
    });
    return true;
  }();
  (void)exit_hook;
  struct Current {
    Machine& m;
    explicit Current(Machine& mm) : m(mm) {
      m.previous_ = g_current;
      g_current = &m;
    }
    ~Current() {
      m.abandon_open_files();
      g_current = m.previous_;
    }
  } current(*this);
  try {
    entry();
    return 0;
  } catch (const ProgramExit& e) {
    return e.code;
  }
}

void Machine::key(Keystroke k) {
  if (!keyboard_.key(k)) host_.bell(*this);  // the BIOS beeps when its buffer is full
}

std::uint8_t Machine::port_in(std::uint16_t p) {
  clock_.advance(PORT_ACCESS_TICKS);
  std::uint8_t v = 0xFF;
  if (p == port::INPUT_STATUS_1) {
    vga_.read(p, clock_.into_frame(), v);
    if (last_access_was_status_ && v == last_status_) {
      // Another poll would see the same again: go to just before the next change.
      const Ticks edge = clock_.frame_start() + vga_.frame_timing().next_status_edge(clock_.into_frame());
      if (edge - PORT_ACCESS_TICKS > clock_.now()) clock_.advance_to(edge - PORT_ACCESS_TICKS);
    }
    last_status_ = v;
    last_access_was_status_ = true;
    return v;
  }
  last_access_was_status_ = false;
  if (vga_.read(p, clock_.into_frame(), v)) return v;
  if (pit_.read(p, v)) return v;
  return 0xFF;
}

void Machine::port_out(std::uint16_t p, std::uint8_t v) {
  clock_.advance(PORT_ACCESS_TICKS);
  last_access_was_status_ = false;
  host_.port_written(*this, p, v);
  if (vga_.write(p, v)) return;
  if (pit_.write(p, v)) {
    std::uint32_t hz = 0;
    if (pit_.take_tone_change(hz)) host_.tone(*this, hz);
  }
  // Nothing answers elsewhere.
}

void Machine::halt(int code) {
  abandon_open_files();
  throw ProgramExit{code};
}
