// SPDX-License-Identifier: GPL-2.0-or-later
// The programs' video services: the BIOS video calls, the ports and memory of the installed
// machine.
#include "platform/services/video_services.h"

#include "platform/machine/machine.h"

// Each function here looks up the current machine at the call and keeps nothing between calls.
void set_video_mode(std::uint8_t mode) { Machine::current().bios_video().set_mode(mode); }
void set_cursor_shape(std::uint8_t start, std::uint8_t end) {
  Machine::current().bios_video().set_cursor_shape(start, end);
}
// `rgb` must have room for a red, green and blue byte for each of the `count` registers.
void read_dac_block(int first, int count, std::uint8_t* rgb) {
  Machine::current().bios_video().read_dac(first, count, rgb);
}
void write_dac_block(int first, int count, const std::uint8_t* rgb) {
  Machine::current().bios_video().write_dac(first, count, rgb);
}
std::uint16_t read_bios_word(std::uint16_t offset) { return Machine::current().bios().word(offset); }
std::uint8_t port_read(std::uint16_t port) { return Machine::current().port_in(port); }
void port_write(std::uint16_t port, std::uint8_t value) { Machine::current().port_out(port, value); }
// This is the memory console.cpp draws in, so cells written through it bypass the window, the
// attribute and the cursor.
std::uint8_t* text_video_memory() { return Machine::current().vga().memory(); }
