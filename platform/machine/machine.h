// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The emulated PC: wires its units together (clock, VGA adapter, BIOS data area, keyboard, timer
// and speaker, BIOS services, open text files) and decodes the I/O ports between them. The
// console and video services are the programs' view over it.
#include <cstdint>
#include <memory>

#include "platform/pc/bios_data_area.h"
#include "platform/pc/clock.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pit.h"
#include "platform/pc/timing.h"
#include "platform/pc/vga.h"
#include "platform/bios/bios_keyboard.h"
#include "platform/bios/bios_video.h"
#include "platform/dos/dos_file.h"
#include "platform/machine/host.h"

struct MachineConfig {
  int rows = 25;                  // 25; 43 or 50 use 8-line characters
  std::uint8_t initial_mode = 3;  // a BIOS mode number; the console start-up sets 3 if not text
};

// Thrown by a halt to end the program's run; carries the exit code.
struct ProgramExit {
  int code;
};

// The code of a run stopped by the break (Ctrl-Break, Ctrl-C, a closed window), as DOS ends a
// program on Ctrl-Break.
inline constexpr int BREAK_EXIT_CODE = 255;

// What the services keep for a machine between a program's calls (the console's window,
// attribute and errors). The machine holds it, so that it lives as long as the machine, but
// does not know its type.
class ServiceState {
 public:
  virtual ~ServiceState() = default;
};

class Machine final : private ClockEvents, private BiosVideoEvents {
 public:
  explicit Machine(Host& host, const MachineConfig& config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Runs a program on this machine: makes it current, calls `entry`, returns the exit code
  // (0 when `entry` returns).
  int run(void (*entry)());
  // The machine the services act on while a program runs.
  static Machine& current();
  static Machine* current_or_null();

  // --- the units; the clock only through the machine's time below, which keeps the machine's
  // own events in step with it
  VgaAdapter& vga() { return vga_; }
  const VgaAdapter& vga() const { return vga_; }
  BiosDataArea& bios() { return bios_; }
  const BiosDataArea& bios() const { return bios_; }
  KeyboardBuffer& keyboard() { return keyboard_.buffer(); }
  BiosKeyboard& bios_keyboard() { return bios_keyboard_; }
  Pit& pit() { return pit_; }
  BiosVideo& bios_video() { return bios_video_; }
  OpenFiles& open_files() { return files_; }
  Host& host() { return host_; }

  // --- time
  Ticks now() const { return clock_.now(); }
  std::uint64_t frame_number() const { return clock_.frame_number(); }
  Ticks next_frame_start() const { return clock_.next_frame_start(); }
  void advance(Ticks dt) { clock_.advance(dt); }
  void advance_to(Ticks t) { clock_.advance_to(t); }
  // Idle the machine to its next event: a frame start or an input due.
  void idle_step() { clock_.advance_to(clock_.next_input_chance()); }
  // The program waits for a key: run to the next input due, or let the host wait.
  void wait_for_input() {
    const Ticks due = host_.next_input_time();
    if (due != NEVER) clock_.advance_to(due);
    else host_.wait_input(*this);
  }

  // --- ports, each access costing about a microsecond; polls of input status register 1
  // that would see nothing new jump to just before its next change.
  std::uint8_t port_in(std::uint16_t port);
  void port_out(std::uint16_t port, std::uint8_t value);

  // --- input from a host: keys now; Ctrl-Break is a flag the console acts on
  void key(Keystroke k);
  void press_break() { keyboard_.press_break(); }
  bool break_pending() const { return keyboard_.break_pending(); }
  void clear_break() { keyboard_.clear_break(); }

  ServiceState* service_state() { return service_state_.get(); }
  void set_service_state(std::unique_ptr<ServiceState> state) { service_state_ = std::move(state); }

  // Unfinished text files are removed; async-signal-safe.
  void abandon_open_files() { files_.abandon_all(); }
  // Ends the run with `code`; unfinished files are removed.
  [[noreturn]] void halt(int code);

 private:
  // ClockEvents
  const FrameTiming& latch_frame() override { return vga_.latch_frame_start(); }
  void frame_started() override { host_.frame(*this, vga_.snapshot_frame()); }
  void retrace_started() override { vga_.latch_retrace_start(); }
  void retrace_ended() override { vga_.latch_retrace_end(); }
  void input_due() override { host_.input_due(*this); }
  // BiosVideoEvents
  void bell() override { host_.bell(*this); }
  void dac_block_written(int first, int count, const std::uint8_t* rgb) override {
    host_.dac_block_written(*this, first, count, rgb);
  }

  Host& host_;
  VgaAdapter vga_;
  BiosDataArea bios_;
  Keyboard keyboard_;
  Pit pit_;
  Clock clock_;
  BiosKeyboard bios_keyboard_;
  BiosVideo bios_video_;
  OpenFiles files_;
  std::unique_ptr<ServiceState> service_state_;
  // retrace-poll shortcut
  std::uint8_t last_status_ = 0xFF;
  bool last_access_was_status_ = false;
  Machine* previous_ = nullptr;
};
