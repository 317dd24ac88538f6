#pragma once
// The emulated PC: clock, VGA adapter, BIOS data area, keyboard buffer, speaker, the console
// services over them, and the text files a program has open.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

#include "console.h"
#include "host.h"
#include "keyboard.h"
#include "text_file.h"
#include "timing.h"
#include "vga.h"

struct MachineConfig {
  int rows = 25;                      // 25; 43 or 50 use 8-line characters
  std::string_view initial_screen{};  // what the shell left, written from the top-left
  std::uint8_t initial_attribute = 0x07;
  std::uint8_t initial_mode = 3;      // a BIOS mode number; the console start-up sets 3 if not text
};

// Thrown by a halt to end the program's run; carries the exit code.
struct ProgramExit {
  int code;
};

class Machine {
 public:
  static constexpr std::size_t MAX_OPEN_FILES = 8;
  static constexpr std::uint16_t BDA_MODE = 0x49, BDA_COLUMNS = 0x4A, BDA_PAGE_SIZE = 0x4C,
                                 BDA_CURSOR = 0x50, BDA_CURSOR_SHAPE = 0x60, BDA_CRTC_PORT = 0x63,
                                 BDA_ROWS = 0x84, BDA_CHAR_HEIGHT = 0x85;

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

  // --- time
  Ticks now() const { return now_; }
  std::uint64_t frame_number() const { return frame_number_; }
  void advance(Ticks dt) { advance_to(now_ + dt); }
  void advance_to(Ticks t);
  // Idle the machine to its next event: a frame start or a scheduled input.
  void idle_step();
  // The program waits for a key: run to the next scheduled input, or let the host wait.
  void wait_for_input() {
    if (!scheduled_.empty())
      advance_to(scheduled_.front().at);
    else
      host_.wait_input(*this);
  }
  static Ticks next_frame_start(Ticks t) { return (t / TICKS_PER_FRAME + 1) * TICKS_PER_FRAME; }

  // --- ports, each access costing about a microsecond; polls of input status register 1
  // that would see nothing new jump to just before its next change.
  std::uint8_t port_in(std::uint16_t port);
  void port_out(std::uint16_t port, std::uint8_t value);

  // --- BIOS
  void bios_set_mode(std::uint8_t mode);
  void bios_set_cursor_shape(std::uint8_t start, std::uint8_t end);
  void bios_set_cursor(int column0, int row0);  // page 0, 0-based
  void bios_read_dac(int first, int count, std::uint8_t* rgb);
  void bios_write_dac(int first, int count, const std::uint8_t* rgb);
  std::uint8_t bios_byte(std::uint16_t offset) const { return offset < bda_.size() ? bda_[offset] : 0; }
  std::uint16_t bios_word(std::uint16_t offset) const {
    return static_cast<std::uint16_t>(bios_byte(offset) | bios_byte(offset + 1) << 8);
  }
  void set_bios_byte(std::uint16_t offset, std::uint8_t v) {
    if (offset < bda_.size()) bda_[offset] = v;
  }
  void set_bios_word(std::uint16_t offset, std::uint16_t v) {
    set_bios_byte(offset, static_cast<std::uint8_t>(v));
    set_bios_byte(offset + 1, static_cast<std::uint8_t>(v >> 8));
  }
  int screen_columns() const { return bios_word(BDA_COLUMNS); }
  int screen_rows() const { return bios_byte(BDA_ROWS) + 1; }

  VgaAdapter& vga() { return vga_; }
  const VgaAdapter& vga() const { return vga_; }
  KeyboardBuffer& keyboard() { return keyboard_; }
  ConsoleServices& console() { return console_; }
  Host& host() { return host_; }

  // --- input: keys arrive now or at a scheduled time; Ctrl-Break is a flag the console acts on
  void key(Keystroke k);
  void press_break() { break_flag_ = true; }
  bool break_pending() const { return break_flag_; }
  void clear_break() { break_flag_ = false; }
  void schedule_key(Ticks at, Keystroke k);
  void schedule_break(Ticks at);

  // --- speaker: PIT channel 2 and port 61h
  std::uint32_t tone_hz() const;
  std::uint16_t pit_divisor() const { return pit_divisor_; }

  // --- text files open on this machine, dropped when the run stops before their close
  void track_file(TextFile& f);
  void untrack_file(TextFile& f);
  void abandon_open_files();  // async-signal-safe

  // Ends the run with `code`; unfinished files are removed.
  [[noreturn]] void halt(int code);

 private:
  struct ScheduledInput {
    Ticks at;
    bool is_break;
    Keystroke key;
  };
  void deliver_scheduled();
  void speaker_changed();
  void start_frame();

  Host& host_;
  VgaAdapter vga_;
  std::array<std::uint8_t, 256> bda_{};
  KeyboardBuffer keyboard_;
  ConsoleServices console_;
  Ticks now_ = 0;
  Ticks next_event_ = 0;  // earliest latch, frame start or scheduled input
  std::uint64_t frame_number_ = 0;
  bool break_flag_ = false;
  std::deque<ScheduledInput> scheduled_;
  // retrace-poll shortcut
  std::uint8_t last_status_ = 0xFF;
  bool last_access_was_status_ = false;
  // speaker
  std::uint16_t pit_divisor_ = 0;
  std::uint8_t pit_mode_ = 0;
  bool pit_low_next_ = true;
  std::uint8_t port61_ = 0;
  std::uint32_t tone_hz_ = 0;
  std::array<TextFile*, MAX_OPEN_FILES> files_{};
  Machine* previous_ = nullptr;
};
