// The programs' free functions, acting on the machine that runs them.
#include "platform/services/console_services.h"
#include "platform/machine/machine.h"
#include "platform/services/video_services.h"

namespace {
ConsoleServices& con() { return Machine::current().console(); }
VideoServices& vid() { return Machine::current().video(); }
}  // namespace

void start_console() { con().start(); }
void clear_screen() { con().clear_screen(); }
void goto_xy(std::uint8_t column, std::uint8_t row) { con().goto_xy(column, row); }
std::uint8_t where_x() { return con().where_x(); }
std::uint8_t where_y() { return con().where_y(); }
void text_color(std::uint8_t color) { con().text_color(color); }
void text_background(std::uint8_t color) { con().text_background(color); }
void write_char(std::uint8_t ch) { con().write_char(ch); }
void write_text(std::string_view text) { con().write_text(text); }
void write_line_end() { con().write_line_end(); }
std::uint8_t read_key() { return con().read_key(); }
bool key_pressed() { return con().key_pressed(); }
ShortString read_line() { return con().read_line(); }
void delay_ms(std::uint16_t ms) { con().delay_ms(ms); }
void sound_on(std::uint16_t hz) { con().sound_on(hz); }
void sound_off() { con().sound_off(); }
void create_text_file(TextFile& file, std::string_view name) { con().create_text_file(file, name); }
void write_text(TextFile& file, std::string_view text) { con().write_text(file, text); }
void write_line_end(TextFile& file) { con().write_line_end(file); }
void close_text_file(TextFile& file) { con().close_text_file(file); }
void check_io(SourceLocation where) { con().check_io(where); }
void halt_program(int code) { con().halt_program(code); }

void set_video_mode(std::uint8_t mode) { vid().set_video_mode(mode); }
void set_cursor_shape(std::uint8_t start, std::uint8_t end) { vid().set_cursor_shape(start, end); }
void read_dac_block(int first, int count, std::uint8_t* rgb) { vid().read_dac_block(first, count, rgb); }
void write_dac_block(int first, int count, const std::uint8_t* rgb) { vid().write_dac_block(first, count, rgb); }
std::uint16_t read_bios_word(std::uint16_t offset) { return vid().read_bios_word(offset); }
std::uint8_t port_read(std::uint16_t port) { return vid().port_read(port); }
void port_write(std::uint16_t port, std::uint8_t value) { vid().port_write(port, value); }
std::uint8_t* text_video_memory() { return vid().text_video_memory(); }
