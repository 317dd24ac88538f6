#include "platform/services/video.h"

#include "platform/machine/machine.h"

void VideoServices::set_video_mode(std::uint8_t mode) { m_.bios_video().set_mode(mode); }
void VideoServices::set_cursor_shape(std::uint8_t start, std::uint8_t end) {
  m_.bios_video().set_cursor_shape(start, end);
}
void VideoServices::read_dac_block(int first, int count, std::uint8_t* rgb) {
  m_.bios_video().read_dac(first, count, rgb);
}
void VideoServices::write_dac_block(int first, int count, const std::uint8_t* rgb) {
  m_.bios_video().write_dac(first, count, rgb);
}
std::uint16_t VideoServices::read_bios_word(std::uint16_t offset) const { return m_.bios().word(offset); }
std::uint8_t VideoServices::port_read(std::uint16_t port) { return m_.port_in(port); }
void VideoServices::port_write(std::uint16_t port, std::uint8_t value) { m_.port_out(port, value); }
std::uint8_t* VideoServices::text_video_memory() { return m_.vga().memory(); }
