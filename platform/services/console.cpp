// SPDX-License-Identifier: GPL-2.0-or-later
// The programs' console services on the installed machine: the window and attribute over the
// BIOS video services, keys from the BIOS keyboard, the speaker through the PIT's ports, DOS
// text files, and the stops.
#include "platform/services/console.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/pc/pit.h"
#include "platform/machine/machine.h"
#include "platform/services/console_services.h"

namespace {

// read_line appends only while the line is shorter than this, so a line holds at most 126
// characters; further ones are answered with a beep.
constexpr std::size_t READ_LINE_MAX = 126;

Machine& machine() { return Machine::current(); }
ConsoleState& state() { return console_state(machine()); }

int cursor_col() { return machine().bios().cursor_column(); }  // 0-based screen position
int cursor_row() { return machine().bios().cursor_row(); }
void set_cursor(int col, int row) { machine().bios_video().set_cursor(col, row); }

// Keeps the first error: a later code is dropped until check_io takes the stored one. Callers may
// pass a result of 0 unconditionally, since that leaves the state as it is.
void set_error(int code) {
  ConsoleState& s = state();
  if (s.io_error == 0) s.io_error = code;
}

// The Ctrl-Break stop, at key reads and console output.
void check_break() {
  Machine& m = machine();
  ConsoleState& s = state();
  // With break_watch off the request is left pending, not discarded.
  if (!s.break_watch || !m.break_pending()) return;
  m.clear_break();
  m.keyboard().clear();
  s.pending_scan = -1;
  m.host().standard_output(m, "^C\r\n");
  m.halt(BREAK_EXIT_CODE);
}

// Moves only the window's columns, top row first, so each row is copied up before the next copy
// overwrites it. A cell is two bytes, character then attribute, hence 2 * width. In a one-row
// window nothing moves and the row is just blanked. The cursor is left to the caller.
void scroll_up() {
  const ConsoleState& s = state();
  std::uint8_t* mem = machine().vga().memory();
  const int cols = machine().bios().columns();
  const int width = s.right - s.left + 1;
  for (int r = s.top; r < s.bottom; ++r)
    std::memmove(mem + text_offset(s.left, r, cols), mem + text_offset(s.left, r + 1, cols),
                 static_cast<std::size_t>(2 * width));
  for (int c = s.left; c <= s.right; ++c) {
    mem[text_offset(c, s.bottom, cols)] = ' ';
    mem[text_offset(c, s.bottom, cols) + 1] = s.attribute;
  }
}

void put_glyph(std::uint8_t ch) {
  const ConsoleState& s = state();
  const int cols = machine().bios().columns();
  int col = cursor_col(), row = cursor_row();
  std::uint8_t* mem = machine().vga().memory();
  mem[text_offset(col, row, cols)] = ch;
  mem[text_offset(col, row, cols) + 1] = s.attribute;
  // The wrap happens as soon as the last column is filled, so a character put in the window's
  // bottom right cell scrolls at once.
  if (++col > s.right) {
    col = s.left;
    if (++row > s.bottom) {
      scroll_up();
      row = s.bottom;
    }
  }
  set_cursor(col, row);
}

// Formats the run-time error line, e.g. "Runtime error 005 at 1A2B:0072.\r\n".
ShortString runtime_error_line(int code, std::uint16_t segment, std::uint16_t offset) {
  // The remainder keeps the number to three digits for codes from 0 up, while check_io still halts
  // with the full code.
  char buf[64];
  std::snprintf(buf, sizeof buf, "Runtime error %03d at %04X:%04X.\r\n", code % 1000, segment, offset);
  return ShortString(std::string_view(buf));
}

// The segment that names a call site's file: its base name, hashed, so that it is stable
// across builds and checkouts.
std::uint16_t call_site_segment(const char* file) {
  const char* base = file;
  for (const char* p = file; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  // FNV-1a over the base name's bytes, its upper half then folded into the lower 16 bits. Two
  // names can share a value.
  std::uint32_t h = 2166136261u;
  for (const char* p = base; *p; ++p) h = (h ^ static_cast<std::uint8_t>(*p)) * 16777619u;
  return static_cast<std::uint16_t>(h ^ (h >> 16));
}

}  // namespace

void start_console() {
  Machine& m = machine();
  ConsoleState& s = state();
  const std::uint8_t mode = m.bios().byte(bda::MODE);
  // Text modes 0 to 3 and 7 are kept. This comes before the window's edges and the attribute are
  // read, as both depend on the mode.
  if (!(mode <= 3 || mode == 7)) m.bios_video().set_mode(3);
  s.left = 0;
  s.top = 0;
  s.right = static_cast<std::uint8_t>(m.bios().columns() - 1);
  s.bottom = static_cast<std::uint8_t>(m.bios().rows() - 1);
  const std::uint8_t* mem = m.vga().memory();
  // Carries on with the colours of the cell under the cursor, less bit 7, the one text_color sets
  // for values above 15.
  s.attribute = mem[text_offset(cursor_col(), cursor_row(), m.bios().columns()) + 1] & 0x7F;
  s.pending_scan = -1;
  s.io_error = 0;
  s.break_watch = true;
}

void clear_screen() {
  const ConsoleState& s = state();
  std::uint8_t* mem = machine().vga().memory();
  const int cols = machine().bios().columns();
  for (int r = s.top; r <= s.bottom; ++r)
    for (int c = s.left; c <= s.right; ++c) {
      mem[text_offset(c, r, cols)] = ' ';
      mem[text_offset(c, r, cols) + 1] = s.attribute;
    }
  set_cursor(s.left, s.top);
}

// Positions count from 1 within the window: with left = 10, column 3 is screen column 12. A
// position outside the window leaves the cursor where it was.
void goto_xy(std::uint8_t column, std::uint8_t row) {
  const ConsoleState& s = state();
  if (column < 1 || row < 1 || column > s.window_width() || row > s.window_height()) return;
  set_cursor(s.left + column - 1, s.top + row - 1);
}

std::uint8_t where_x() { return static_cast<std::uint8_t>(cursor_col() - state().left + 1); }
std::uint8_t where_y() { return static_cast<std::uint8_t>(cursor_row() - state().top + 1); }

// Any bit above the low four sets bit 7, and the background stays: attribute 17h with colour 1Eh
// gives 9Eh.
void text_color(std::uint8_t c) {
  ConsoleState& s = state();
  s.attribute = static_cast<std::uint8_t>((s.attribute & 0x70) | (c & 0x0F) | ((c & 0xF0) ? 0x80 : 0));
}

// Only three bits count, so 9 acts as 1; the foreground and bit 7 stay.
void text_background(std::uint8_t c) {
  ConsoleState& s = state();
  s.attribute = static_cast<std::uint8_t>((s.attribute & 0x8F) | ((c & 7) << 4));
}

void write_char(std::uint8_t ch) {
  check_break();
  const ConsoleState& s = state();
  int col = cursor_col(), row = cursor_row();
  switch (ch) {
    case 7: machine().bios_video().bell(); return;
    case 8:
      // Only moves the cursor, erasing nothing, and stops at the window's left edge.
      if (col > s.left) set_cursor(col - 1, row);
      return;
    case 13: set_cursor(s.left, row); return;
    case 10:
      if (++row > s.bottom) {
        scroll_up();
        row = s.bottom;
      }
      set_cursor(col, row);
      return;
    default: put_glyph(ch);
  }
}

void write_text(std::string_view text) {
  for (char c : text) write_char(static_cast<std::uint8_t>(c));
}

void write_line_end() {
  write_char(13);
  write_char(10);
}

// A key without a character takes two calls: the first returns 0 and stores the scan code, the
// second returns that code without touching the keyboard.
std::uint8_t read_key() {
  check_break();
  ConsoleState& s = state();
  if (s.pending_scan >= 0) {
    const auto scan = static_cast<std::uint8_t>(s.pending_scan);
    s.pending_scan = -1;
    return scan;
  }
  std::optional<Keystroke> got;
  while (!(got = machine().bios_keyboard().read())) {
    machine().wait_for_input();
    // A break can arrive during the wait, when no keystroke would end the loop.
    check_break();
  }
  const Keystroke k = *got;
  if (k.ch == 0) s.pending_scan = k.scan;
  return k.ch;
}

bool key_pressed() {
  const ConsoleState& s = state();
  if (s.pending_scan >= 0) return true;
  const bool waiting = machine().bios_keyboard().key_waiting();
  // A watched break counts as a key, so a caller that polls before reading goes on to read_key,
  // which acts on it.
  return waiting || (s.break_watch && machine().break_pending());
}

ShortString read_line() {
  ShortString line;
  auto erase_one = [&line] {
    line.remove_last();
    // Backspace only moves, so a space blanks the cell and a second backspace returns to it.
    write_char(8);
    write_char(' ');
    write_char(8);
  };
  while (true) {
    const std::uint8_t k = read_key();
    if (k == 13) {
      write_line_end();
      return line;
    }
    if (k == 0) {
      read_key();  // the scan code of a key without a character: nothing to type
    } else if (k == 8) {
      if (!line.empty()) erase_one();
    } else if (k == 27) {
      while (!line.empty()) erase_one();
    } else if (line.size() < READ_LINE_MAX) {
      line.append(static_cast<char>(k));
      write_char(k);
    } else {
      write_char(7);
    }
  }
}

void delay_ms(std::uint16_t ms) { machine().advance(ms_to_ticks(ms)); }

void sound_on(std::uint16_t hz) {
  // The divisor has 16 bits: the PIT's clock of about 1.19 MHz over 18 is about 66,000, too large,
  // while over 19 it fits.
  if (hz <= 18) return;
  Machine& m = machine();
  const auto divisor = static_cast<std::uint16_t>(pit::SOUND_DIVIDEND / hz);
  // The command comes first, then the divisor's low and high bytes in that order; the speaker bits
  // go on last, with the port's other bits kept.
  m.port_out(pit::COMMAND, pit::CHANNEL2_SQUARE_WAVE);
  m.port_out(pit::CHANNEL2, static_cast<std::uint8_t>(divisor));
  m.port_out(pit::CHANNEL2, static_cast<std::uint8_t>(divisor >> 8));
  m.port_out(pit::PORT_B, static_cast<std::uint8_t>(m.port_in(pit::PORT_B) | pit::SPEAKER_BITS));
}

void sound_off() {
  Machine& m = machine();
  m.port_out(pit::PORT_B, static_cast<std::uint8_t>(m.port_in(pit::PORT_B) & ~pit::SPEAKER_BITS));
}

void create_text_file(TextFile& file, std::string_view name) {
  if (state().io_error != 0) return;
  OpenFiles& files = machine().open_files();
  // A variable that is still open is closed first; if that fails, its error is the one kept.
  if (files.find(file) != nullptr) close_text_file(file);
  set_error(files.create(file, name));
}

void write_text(TextFile& file, std::string_view text) {
  if (state().io_error != 0) return;
  DosFile* f = machine().open_files().find(file);
  set_error(f == nullptr ? dos_error::FILE_NOT_OPEN : dos_file_write(*f, text));
}

void write_line_end(TextFile& file) { write_text(file, "\r\n"); }

void close_text_file(TextFile& file) {
  if (state().io_error != 0) return;
  Machine& m = machine();
  DosFile* f = m.open_files().find(file);
  if (f == nullptr) {
    set_error(dos_error::FILE_NOT_OPEN);
    return;
  }
  const int rc = dos_file_close(*f);
  // The host hears only of files closed without error, and before release gives up the entry that
  // f points to. The entry is released even when the close failed.
  if (rc == 0) m.host().file_complete(m, f->target());
  m.open_files().release(file);
  set_error(rc);
}

void check_io(SourceLocation where) {
  ConsoleState& s = state();
  if (s.io_error == 0) return;
  const int code = s.io_error;
  // Taking the error clears it, so file calls work again.
  s.io_error = 0;
  const ShortString line =
      runtime_error_line(code, call_site_segment(where.file_name()), static_cast<std::uint16_t>(where.line()));
  Machine& m = machine();
  m.host().standard_output(m, line.view());
  m.halt(code);
}

void halt_program(int code) {
  check_break();  // the flush of console output sees a pending break
  machine().halt(code);
}
