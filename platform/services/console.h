#pragma once
// ConsoleServices: the text console (window, cursor, text attribute), keyboard, delay,
// speaker tone, DOS text files and the failure stop, as the programs use them: the programs'
// view over the BIOS, the keyboard, the timer and DOS files of the machine.
#include <cstdint>
#include <string_view>

#include "platform/services/source_location.h"
#include "platform/services/short_string.h"
#include "platform/dos/text_file.h"

class Machine;

class ConsoleServices {
 public:
  explicit ConsoleServices(Machine& machine) : m_(machine) {}

  // Console start-up: text mode, whole-screen window, text attribute from the cell under
  // the cursor, Ctrl-Break watching on.
  void start();

  void clear_screen();
  void goto_xy(std::uint8_t column, std::uint8_t row);
  std::uint8_t where_x() const;
  std::uint8_t where_y() const;
  void text_color(std::uint8_t color);
  void text_background(std::uint8_t color);
  std::uint8_t text_attribute() const { return attribute_; }
  std::uint8_t window_width() const { return static_cast<std::uint8_t>(right_ - left_ + 1); }
  std::uint8_t window_height() const { return static_cast<std::uint8_t>(bottom_ - top_ + 1); }

  void write_char(std::uint8_t ch);
  void write_text(std::string_view text);
  void write_line_end();

  std::uint8_t read_key();
  bool key_pressed();
  ShortString read_line();

  void delay_ms(std::uint16_t ms);
  void sound_on(std::uint16_t hz);
  void sound_off();

  void create_text_file(TextFile& file, std::string_view name);
  void write_text(TextFile& file, std::string_view text);
  void write_line_end(TextFile& file);
  void close_text_file(TextFile& file);

  // Returns only if the last operation succeeded; else the run-time error stop, naming the
  // call site as a segment (its file) and an offset (its line).
  void check_io(SourceLocation where = SourceLocation::current());

  [[noreturn]] void halt_program(int code);

  // DOS console device output (standard output not redirected): BIOS teletype.
  void teletype(std::string_view text);

 private:
  void check_break();  // the Ctrl-Break stop, at key reads and console output
  void put_glyph(std::uint8_t ch);
  void scroll_up();
  void set_error(int code) {
    if (io_error_ == 0) io_error_ = code;
  }
  int cursor_col() const;  // 0-based screen position
  int cursor_row() const;
  void set_cursor(int col, int row);

  Machine& m_;
  std::uint8_t left_ = 0, top_ = 0, right_ = 79, bottom_ = 24;  // 0-based window
  std::uint8_t attribute_ = 0x07;
  bool break_watch_ = false;
  int pending_scan_ = -1;
  int io_error_ = 0;
};

// Formats the run-time error line, e.g. "Runtime error 005 at 1A2B:0072.\r\n".
ShortString runtime_error_line(int code, std::uint16_t segment, std::uint16_t offset);
// The segment and offset that name a call site.
std::uint16_t call_site_segment(const char* file);
