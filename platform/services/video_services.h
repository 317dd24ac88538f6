// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// VideoServices, the programs' video: BIOS video calls, VGA ports, the BIOS data area and
// text video memory of the installed machine (video.cpp).
#include <cstdint>

void set_video_mode(std::uint8_t mode);
void set_cursor_shape(std::uint8_t start, std::uint8_t end);
void read_dac_block(int first, int count, std::uint8_t* rgb);
void write_dac_block(int first, int count, const std::uint8_t* rgb);
std::uint16_t read_bios_word(std::uint16_t offset);
std::uint8_t port_read(std::uint16_t port);
void port_write(std::uint16_t port, std::uint8_t value);
std::uint8_t* text_video_memory();  // segment B800h, 32 KiB
