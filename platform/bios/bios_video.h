// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The BIOS video services (interrupt 10h) the programs and the console use: set mode, cursor
// shape and position, DAC blocks, teletype output, and the 8x8 font load of the 43- and
// 50-row screens.
#include <cstdint>
#include <string_view>

#include "platform/pc/bios_data_area.h"
#include "platform/pc/clock.h"
#include "platform/pc/vga.h"

// What the BIOS video services let whoever shows the machine know of.
class BiosVideoEvents {
 public:
  virtual void bell() = 0;  // character 7 of teletype or console output
  virtual void dac_block_written(int first, int count, const std::uint8_t* rgb) = 0;

 protected:
  ~BiosVideoEvents() = default;
};

class BiosVideo {
 public:
  BiosVideo(VgaAdapter& vga, BiosDataArea& bios, Clock& clock, BiosVideoEvents& events)
      : vga_(vga), bios_(bios), clock_(clock), events_(events) {}

  void set_mode(std::uint8_t mode);
  // The 8x8 font in 350 or 400 lines: 43 or 50 rows.
  void load_8x8_font(int lines);
  void set_cursor_shape(std::uint8_t start, std::uint8_t end);
  void set_cursor(int column0, int row0);  // page 0, 0-based
  // Each block call costs about a millisecond of emulated time.
  void read_dac(int first, int count, std::uint8_t* rgb);
  void write_dac(int first, int count, const std::uint8_t* rgb);
  // Teletype output at the cursor: keeps each cell's attribute, scrolls at the bottom.
  void teletype(std::string_view text);
  void bell() { events_.bell(); }

 private:
  VgaAdapter& vga_;
  BiosDataArea& bios_;
  Clock& clock_;
  BiosVideoEvents& events_;
};
