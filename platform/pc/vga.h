// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The VGA text adapter: text memory, CRT controller, attribute controller, DAC and input
// status register 1, with the display latches where the card has them.
#include <array>
#include <cstdint>

#include "platform/pc/display_state.h"
#include "platform/pc/frame_timing.h"
#include "platform/pc/timing.h"

// Attribute controller register numbers.
namespace attr {
inline constexpr std::uint8_t MODE_CONTROL = 0x10;
inline constexpr std::uint8_t OVERSCAN = 0x11;
inline constexpr std::uint8_t PEL_PANNING = 0x13;
inline constexpr std::uint8_t COLOR_SELECT = 0x14;
inline constexpr std::uint8_t PALETTE_ADDRESS_SOURCE = 0x20;  // index bit 5: display on
inline constexpr std::size_t COUNT = 0x15;
}  // namespace attr

namespace port {
inline constexpr std::uint16_t ATTR = 0x3C0;
inline constexpr std::uint16_t ATTR_READ = 0x3C1;
inline constexpr std::uint16_t DAC_PEL_MASK = 0x3C6;
inline constexpr std::uint16_t DAC_READ_INDEX = 0x3C7;
inline constexpr std::uint16_t DAC_WRITE_INDEX = 0x3C8;
inline constexpr std::uint16_t DAC_DATA = 0x3C9;
inline constexpr std::uint16_t MISC_READ = 0x3CC;
inline constexpr std::uint16_t CRTC_INDEX = 0x3D4;
inline constexpr std::uint16_t CRTC_DATA = 0x3D5;
inline constexpr std::uint16_t INPUT_STATUS_1 = 0x3DA;
}  // namespace port

class VgaAdapter {
 public:
  VgaAdapter();

  // Mode 3 as the BIOS sets it: registers, the default DAC, text memory cleared. 350 visible
  // lines take the 350-line vertical timing; any other count is shown in the 400-line frame.
  void set_mode3(int char_height = 16, int visible_lines = 400);

  // Port access `into_frame` ticks after the start of the current frame; false when the port
  // is not the adapter's.
  bool read(std::uint16_t port, Ticks into_frame, std::uint8_t& value);
  bool write(std::uint16_t port, std::uint8_t value);

  // Latch events: the machine calls these as the clock passes them. A frame runs with the
  // vertical timing its start found in the registers.
  void latch_retrace_start() { latched_start_ = start_address(); }
  void latch_retrace_end() { latched_pan_ = attr_regs_[attr::PEL_PANNING]; }
  const FrameTiming& latch_frame_start() {
    latched_preset_ = crtc_regs_[crtc::PRESET_ROW_SCAN];
    frame_timing_ = FrameTiming::from_crtc(crtc_regs_);
    return frame_timing_;
  }
  const FrameTiming& frame_timing() const { return frame_timing_; }

  // The state of the frame starting now; reuses the previous snapshots when unchanged.
  const DisplayState& snapshot_frame();

  std::uint8_t* memory() { return memory_.data(); }
  const std::uint8_t* memory() const { return memory_.data(); }
  DacTable& dac() { return dac_; }
  const DacTable& dac() const { return dac_; }

  std::uint8_t crtc_reg(std::uint8_t index) const { return index < crtc::COUNT ? crtc_regs_[index] : 0; }
  void set_crtc_reg(std::uint8_t index, std::uint8_t value) {
    if (index < crtc::COUNT) crtc_regs_[index] = value;
  }
  std::uint8_t attr_reg(std::uint8_t index) const { return index < attr::COUNT ? attr_regs_[index] : 0; }
  std::uint16_t start_address() const {
    return static_cast<std::uint16_t>(crtc_regs_[crtc::START_HIGH] << 8 | crtc_regs_[crtc::START_LOW]);
  }

 private:
  TextMemory memory_{};
  DacTable dac_{};
  CrtcRegisters crtc_regs_{};
  std::array<std::uint8_t, attr::COUNT> attr_regs_{};
  std::uint8_t crtc_index_ = 0;
  std::uint8_t attr_index_ = attr::PALETTE_ADDRESS_SOURCE;
  bool attr_flipflop_ = false;  // false: next 3C0h write is an index
  std::uint8_t pel_mask_ = 0xFF;
  std::uint8_t dac_write_index_ = 0, dac_read_index_ = 0;
  unsigned dac_write_component_ = 0, dac_read_component_ = 0;
  std::uint16_t latched_start_ = 0;
  std::uint8_t latched_preset_ = 0;
  std::uint8_t latched_pan_ = 0;
  FrameTiming frame_timing_;
  DisplayState frame_;
};

// Mode 3's default DAC: the 64-colour rgbRGB table in registers 0-63, the rest black.
DacTable mode3_dac();
