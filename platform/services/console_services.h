// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// ConsoleServices, the programs' console: text output in a window, keys, delay, tone, DOS text
// files and the stops, as free functions on the installed machine (console.cpp).
#include <cstdint>
#include <string_view>

#include "platform/dos/text_file.h"
#include "platform/services/source_location.h"
#include "platform/services/short_string.h"

void start_console();
void clear_screen();
void goto_xy(std::uint8_t column, std::uint8_t row);
std::uint8_t where_x();
std::uint8_t where_y();
void text_color(std::uint8_t color);
void text_background(std::uint8_t color);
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
void check_io(SourceLocation where = SourceLocation::current());
[[noreturn]] void halt_program(int code);
