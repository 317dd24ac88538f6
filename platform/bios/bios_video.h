#pragma once
// The BIOS video services (interrupt 10h) the programs and the console use: set mode, cursor
// shape and position, DAC blocks, and the 8x8 font load of the 43- and 50-row screens.
#include <cstdint>

class Machine;

class BiosVideo {
 public:
  explicit BiosVideo(Machine& machine) : m_(machine) {}

  void set_mode(std::uint8_t mode);
  // The 8x8 font in 350 or 400 lines: 43 or 50 rows.
  void load_8x8_font(int lines);
  void set_cursor_shape(std::uint8_t start, std::uint8_t end);
  void set_cursor(int column0, int row0);  // page 0, 0-based
  // Each block call costs about a millisecond of emulated time.
  void read_dac(int first, int count, std::uint8_t* rgb);
  void write_dac(int first, int count, const std::uint8_t* rgb);

 private:
  Machine& m_;
};
