#pragma once
// VideoServices: BIOS video calls, the VGA's ports, the BIOS data area and text video memory,
// as the programs use them: the programs' view over the BIOS video services and the adapter.
#include <cstdint>

class Machine;

class VideoServices {
 public:
  explicit VideoServices(Machine& machine) : m_(machine) {}

  void set_video_mode(std::uint8_t mode);
  void set_cursor_shape(std::uint8_t start, std::uint8_t end);
  void read_dac_block(int first, int count, std::uint8_t* rgb);
  void write_dac_block(int first, int count, const std::uint8_t* rgb);
  std::uint16_t read_bios_word(std::uint16_t offset) const;
  std::uint8_t port_read(std::uint16_t port);
  void port_write(std::uint16_t port, std::uint8_t value);
  std::uint8_t* text_video_memory();

 private:
  Machine& m_;
};
