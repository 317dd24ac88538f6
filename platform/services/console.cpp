#include "platform/services/console.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/machine/host.h"
#include "platform/machine/machine.h"
#include "platform/pc/pit.h"

namespace {
constexpr std::size_t READ_LINE_MAX = 126;
}

void ConsoleServices::start() {
  const std::uint8_t mode = m_.bios().byte(bda::MODE);
  if (!(mode <= 3 || mode == 7)) m_.bios_video().set_mode(3);
  left_ = 0;
  top_ = 0;
  right_ = static_cast<std::uint8_t>(m_.bios().columns() - 1);
  bottom_ = static_cast<std::uint8_t>(m_.bios().rows() - 1);
  const std::uint8_t* mem = m_.vga().memory();
  attribute_ = mem[2 * (cursor_row() * m_.bios().columns() + cursor_col()) + 1] & 0x7F;
  pending_scan_ = -1;
  io_error_ = 0;
  break_watch_ = true;
}

int ConsoleServices::cursor_col() const { return m_.bios().cursor_column(); }
int ConsoleServices::cursor_row() const { return m_.bios().cursor_row(); }
void ConsoleServices::set_cursor(int col, int row) { m_.bios_video().set_cursor(col, row); }

void ConsoleServices::clear_screen() {
  std::uint8_t* mem = m_.vga().memory();
  const int cols = m_.bios().columns();
  for (int r = top_; r <= bottom_; ++r)
    for (int c = left_; c <= right_; ++c) {
      mem[2 * (r * cols + c)] = ' ';
      mem[2 * (r * cols + c) + 1] = attribute_;
    }
  set_cursor(left_, top_);
}

void ConsoleServices::goto_xy(std::uint8_t column, std::uint8_t row) {
  if (column < 1 || row < 1 || column > window_width() || row > window_height()) return;
  set_cursor(left_ + column - 1, top_ + row - 1);
}

std::uint8_t ConsoleServices::where_x() const { return static_cast<std::uint8_t>(cursor_col() - left_ + 1); }
std::uint8_t ConsoleServices::where_y() const { return static_cast<std::uint8_t>(cursor_row() - top_ + 1); }

void ConsoleServices::text_color(std::uint8_t c) {
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x70) | (c & 0x0F) | ((c & 0xF0) ? 0x80 : 0));
}

void ConsoleServices::text_background(std::uint8_t c) {
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | ((c & 7) << 4));
}

void ConsoleServices::scroll_up() {
  std::uint8_t* mem = m_.vga().memory();
  const int cols = m_.bios().columns();
  const int width = right_ - left_ + 1;
  for (int r = top_; r < bottom_; ++r)
    std::memmove(mem + 2 * (r * cols + left_), mem + 2 * ((r + 1) * cols + left_), static_cast<std::size_t>(2 * width));
  for (int c = left_; c <= right_; ++c) {
    mem[2 * (bottom_ * cols + c)] = ' ';
    mem[2 * (bottom_ * cols + c) + 1] = attribute_;
  }
}

void ConsoleServices::put_glyph(std::uint8_t ch) {
  const int cols = m_.bios().columns();
  int col = cursor_col(), row = cursor_row();
  std::uint8_t* mem = m_.vga().memory();
  mem[2 * (row * cols + col)] = ch;
  mem[2 * (row * cols + col) + 1] = attribute_;
  if (++col > right_) {
    col = left_;
    if (++row > bottom_) {
      scroll_up();
      row = bottom_;
    }
  }
  set_cursor(col, row);
}

void ConsoleServices::write_char(std::uint8_t ch) {
  check_break();
  int col = cursor_col(), row = cursor_row();
  switch (ch) {
    case 7:
      m_.host().bell(m_);
      return;
    case 8:
      if (col > left_) set_cursor(col - 1, row);
      return;
    case 13:
      set_cursor(left_, row);
      return;
    case 10:
      if (++row > bottom_) {
        scroll_up();
        row = bottom_;
      }
      set_cursor(col, row);
      return;
    default:
      put_glyph(ch);
  }
}

void ConsoleServices::write_text(std::string_view text) {
  for (char c : text) write_char(static_cast<std::uint8_t>(c));
}

void ConsoleServices::write_line_end() {
  write_char(13);
  write_char(10);
}

void ConsoleServices::teletype(std::string_view text) {
  // DOS's console device: BIOS teletype output, which keeps each cell's attribute.
  const int cols = m_.bios().columns();
  const int rows = m_.bios().rows();
  std::uint8_t* mem = m_.vga().memory();
  for (char c : text) {
    int col = cursor_col(), row = cursor_row();
    const auto ch = static_cast<std::uint8_t>(c);
    if (ch == 7) {
      m_.host().bell(m_);
      continue;
    }
    if (ch == 8) {
      if (col > 0) --col;
    } else if (ch == 13) {
      col = 0;
    } else if (ch == 10) {
      ++row;
    } else {
      mem[2 * (row * cols + col)] = ch;
      if (++col >= cols) {
        col = 0;
        ++row;
      }
    }
    if (row >= rows) {
      const std::uint8_t fill = mem[2 * ((rows - 1) * cols + std::min(col, cols - 1)) + 1];
      std::memmove(mem, mem + 2 * cols, static_cast<std::size_t>(2 * cols * (rows - 1)));
      for (int i = 0; i < cols; ++i) {
        mem[2 * ((rows - 1) * cols + i)] = ' ';
        mem[2 * ((rows - 1) * cols + i) + 1] = fill;
      }
      row = rows - 1;
    }
    set_cursor(col, row);
  }
}

void ConsoleServices::check_break() {
  if (!break_watch_ || !m_.break_pending()) return;
  m_.clear_break();
  m_.keyboard().clear();
  pending_scan_ = -1;
  m_.host().standard_output(m_, "^C\r\n");
  m_.halt(255);
}

std::uint8_t ConsoleServices::read_key() {
  check_break();
  if (pending_scan_ >= 0) {
    const auto scan = static_cast<std::uint8_t>(pending_scan_);
    pending_scan_ = -1;
    return scan;
  }
  std::optional<Keystroke> got;
  while (!(got = m_.bios_keyboard().read())) {
    m_.wait_for_input();
    check_break();
  }
  const Keystroke k = *got;
  if (k.ch == 0) pending_scan_ = k.scan;
  return k.ch;
}

bool ConsoleServices::key_pressed() {
  if (pending_scan_ >= 0) return true;
  const bool waiting = m_.bios_keyboard().key_waiting();
  return waiting || (break_watch_ && m_.break_pending());
}

ShortString ConsoleServices::read_line() {
  ShortString line;
  auto erase_one = [this, &line] {
    line.remove_last();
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

void ConsoleServices::delay_ms(std::uint16_t ms) { m_.advance(ms_to_ticks(ms)); }

void ConsoleServices::sound_on(std::uint16_t hz) {
  if (hz <= 18) return;
  const auto divisor = static_cast<std::uint16_t>(pit::SOUND_DIVIDEND / hz);
  m_.port_out(pit::COMMAND, pit::CHANNEL2_SQUARE_WAVE);
  m_.port_out(pit::CHANNEL2, static_cast<std::uint8_t>(divisor));
  m_.port_out(pit::CHANNEL2, static_cast<std::uint8_t>(divisor >> 8));
  m_.port_out(pit::PORT_B, static_cast<std::uint8_t>(m_.port_in(pit::PORT_B) | pit::SPEAKER_BITS));
}

void ConsoleServices::sound_off() {
  m_.port_out(pit::PORT_B, static_cast<std::uint8_t>(m_.port_in(pit::PORT_B) & ~pit::SPEAKER_BITS));
}

void ConsoleServices::create_text_file(TextFile& file, std::string_view name) {
  if (io_error_ != 0) return;
  if (file.open) close_text_file(file);
  const int rc = text_file_create(file, name);
  if (rc == 0)
    m_.open_files().track(file);
  else
    set_error(rc);
}

void ConsoleServices::write_text(TextFile& file, std::string_view text) {
  if (io_error_ != 0) return;
  if (!file.open) {
    set_error(dos_error::FILE_NOT_OPEN);
    return;
  }
  set_error(text_file_write(file, text));
}

void ConsoleServices::write_line_end(TextFile& file) { write_text(file, "\r\n"); }

void ConsoleServices::close_text_file(TextFile& file) {
  if (io_error_ != 0) return;
  if (!file.open) {
    set_error(dos_error::FILE_NOT_OPEN);
    return;
  }
  const int rc = text_file_close(file);
  m_.open_files().untrack(file);
  set_error(rc);
}

void ConsoleServices::check_io(SourceLocation where) {
  if (io_error_ == 0) return;
  const int code = io_error_;
  io_error_ = 0;
  const ShortString line =
      runtime_error_line(code, call_site_segment(where.file_name()), static_cast<std::uint16_t>(where.line()));
  m_.host().standard_output(m_, line.view());
  m_.halt(code);
}

void ConsoleServices::halt_program(int code) {
  check_break();  // the flush of console output sees a pending break
  m_.halt(code);
}

ShortString runtime_error_line(int code, std::uint16_t segment, std::uint16_t offset) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "Runtime error %03d at %04X:%04X.\r\n", code % 1000, segment, offset);
  return ShortString(std::string_view(buf));
}

std::uint16_t call_site_segment(const char* file) {
  // The file's base name, hashed: stable across builds and checkouts.
  const char* base = file;
  for (const char* p = file; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  std::uint32_t h = 2166136261u;
  for (const char* p = base; *p; ++p) h = (h ^ static_cast<std::uint8_t>(*p)) * 16777619u;
  return static_cast<std::uint16_t>(h ^ (h >> 16));
}

void Host::standard_output(Machine& machine, std::string_view text) { machine.console().teletype(text); }
