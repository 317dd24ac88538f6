// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/pc/vga.h"

#include <algorithm>
#include <cstring>

namespace {

// Mode 3's CRT controller registers (400 lines, 16-line characters).
constexpr CrtcRegisters MODE3_CRTC = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
                                      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};

// The 350-line frame's vertical registers: same total, its own retrace and blanking.
constexpr std::uint8_t LINES350_RETRACE_START = 0x83, LINES350_RETRACE_END = 0x85, LINES350_BLANK_START = 0x63,
                       LINES350_BLANK_END = 0xBA;

// The first 16 entries map attribute colours to DAC registers. Colour 6 goes to register 14h,
// which mode3_dac fills with (42, 21, 0), brown rather than dark yellow; colours 8-15 go to
// 38h-3Fh, whose high bits are all set.
constexpr std::array<std::uint8_t, attr::COUNT> MODE3_ATTR = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14,
                                                              0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D,
                                                              0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};

}  // namespace

DacTable mode3_dac() {
  DacTable t{};
  for (std::size_t i = 0; i < 64; ++i) {
    // rgbRGB: the low bits are two thirds of full intensity, the high bits one third.
    auto level = [i](int low_bit, int high_bit) {
      // The two bits add up to 0, 21, 42 or 63, so the sum stays within the DAC's 6 bits.
      return static_cast<std::uint8_t>(((i >> low_bit) & 1) * 42 + ((i >> high_bit) & 1) * 21);
    };
    t[3 * i] = level(2, 5);
    t[3 * i + 1] = level(1, 4);
    t[3 * i + 2] = level(0, 3);
  }
  return t;
}

VgaAdapter::VgaAdapter() { set_mode3(); }

// The new vertical timing reaches frame_timing_ only at the next latch_frame_start; until then
// status reads follow the old frame.
void VgaAdapter::set_mode3(int char_height, int visible_lines) {
  // Each cell is a character byte followed by its attribute: a space, light grey on black.
  for (std::size_t i = 0; i < memory_.size(); i += 2) {
    memory_[i] = 0x20;
    memory_[i + 1] = 0x07;
  }
  crtc_regs_ = MODE3_CRTC;
  crtc_regs_[crtc::MAX_SCAN_LINE] = static_cast<std::uint8_t>(0x40 | ((char_height - 1) & 0x1F));
  // The table's cursor rows, 13 and 14, lie below an 8-line character and would never be drawn, so
  // the cursor moves to its last two rows.
  if (char_height <= 8) {
    crtc_regs_[crtc::CURSOR_START] = 0x06;
    crtc_regs_[crtc::CURSOR_END] = 0x07;
  }
  const int vde = visible_lines - 1;
  crtc_regs_[crtc::VERTICAL_DISPLAY_END] = static_cast<std::uint8_t>(vde);
  // The display end is a 10-bit value whose bits 8 and 9 live in overflow bits 1 and 6. For 400
  // lines, 399 is 18Fh: 8Fh goes in the register proper, overflow bit 1 is set and bit 6 is clear.
  crtc_regs_[crtc::OVERFLOW_REG] = static_cast<std::uint8_t>((crtc_regs_[crtc::OVERFLOW_REG] & ~0x42) |
                                                             ((vde >> 8) & 1) << 1 | ((vde >> 9) & 1) << 6);
  if (visible_lines == 350) {
    // Bits 8 of both stay set in the overflow register, as in the 400-line frame.
    crtc_regs_[crtc::VERTICAL_RETRACE_START] = LINES350_RETRACE_START;
    crtc_regs_[crtc::VERTICAL_RETRACE_END] =
        static_cast<std::uint8_t>((crtc_regs_[crtc::VERTICAL_RETRACE_END] & 0xF0) | LINES350_RETRACE_END);
    crtc_regs_[crtc::VERTICAL_BLANK_START] = LINES350_BLANK_START;
    crtc_regs_[crtc::VERTICAL_BLANK_END] = LINES350_BLANK_END;
  }
  attr_regs_ = MODE3_ATTR;
  // Index bit 5 has to be set here, since snapshot_frame takes it as display on.
  attr_index_ = attr::PALETTE_ADDRESS_SOURCE;
  attr_flipflop_ = false;
  dac_ = mode3_dac();
  pel_mask_ = 0xFF;
  dac_write_index_ = dac_read_index_ = 0;
  dac_write_component_ = dac_read_component_ = 0;
  // The latches are loaded directly, so a snapshot taken before the next latch event already shows
  // the new mode.
  latched_start_ = 0;
  latched_preset_ = 0;
  latched_pan_ = attr_regs_[attr::PEL_PANNING];
}

bool VgaAdapter::read(std::uint16_t p, Ticks into_frame, std::uint8_t& v) {
  switch (p) {
    case port::INPUT_STATUS_1:
      // Reading this port makes the next 3C0h write an index, whatever state an earlier sequence
      // left behind.
      attr_flipflop_ = false;
      v = frame_timing_.status(into_frame);
      return true;
    case port::CRTC_INDEX: v = crtc_index_; return true;
    case port::CRTC_DATA: v = crtc_reg(crtc_index_); return true;
    case port::ATTR: v = attr_index_; return true;
    case port::ATTR_READ: v = attr_reg(attr_index_ & 0x1F); return true;
    case port::DAC_PEL_MASK: v = pel_mask_; return true;
    case port::DAC_READ_INDEX:
      v = 0;  // DAC state: last index written was a write index
      return true;
    case port::DAC_WRITE_INDEX: v = dac_write_index_; return true;
    case port::DAC_DATA:
      v = dac_[3u * dac_read_index_ + dac_read_component_];
      // After blue the index moves to the next register, wrapping from 255 to 0, so a block can be
      // read after setting the index once. Reads and writes keep separate positions.
      if (++dac_read_component_ == 3) {
        dac_read_component_ = 0;
        ++dac_read_index_;
      }
      return true;
    case port::MISC_READ:
      v = 0x67;  // colour addressing at 3Dx, 28 MHz clock
      return true;
    default: return false;
  }
}

bool VgaAdapter::write(std::uint16_t p, std::uint8_t v) {
  switch (p) {
    case port::CRTC_INDEX: crtc_index_ = v; return true;
    case port::CRTC_DATA: set_crtc_reg(crtc_index_, v); return true;
    case port::ATTR:
      if (!attr_flipflop_) {
        // Bit 5 is kept with the register number: an index written without it blanks the picture
        // until one with it follows.
        attr_index_ = v & 0x3F;
      } else if ((attr_index_ & 0x1F) < attr::COUNT) {
        attr_regs_[attr_index_ & 0x1F] = v;
      }
      // This flips even when the register number was out of range and the value dropped, so index
      // and data writes stay paired.
      attr_flipflop_ = !attr_flipflop_;
      return true;
    case port::DAC_PEL_MASK: pel_mask_ = v; return true;
    case port::DAC_READ_INDEX:
      dac_read_index_ = v;
      dac_read_component_ = 0;
      return true;
    case port::DAC_WRITE_INDEX:
      dac_write_index_ = v;
      dac_write_component_ = 0;
      return true;
    case port::DAC_DATA:
      dac_[3u * dac_write_index_ + dac_write_component_] = v & 63;
      if (++dac_write_component_ == 3) {
        dac_write_component_ = 0;
        ++dac_write_index_;
      }
      return true;
    default: return false;
  }
}

const DisplayState& VgaAdapter::snapshot_frame() {
  DisplayState& f = frame_;
  // Changed contents get a new allocation instead of overwriting the old one, so copies of an
  // earlier DisplayState keep their picture. An unchanged pointer also tells that the contents are
  // the same.
  if (!f.text || std::memcmp(f.text->data(), memory_.data(), memory_.size()) != 0)
    f.text = std::make_shared<const TextMemory>(memory_);
  if (!f.dac || *f.dac != dac_) f.dac = std::make_shared<const DacTable>(dac_);
  f.pel_mask = pel_mask_;
  std::copy_n(attr_regs_.begin(), 16, f.palette.begin());
  f.attr_mode = attr_regs_[attr::MODE_CONTROL];
  f.overscan = attr_regs_[attr::OVERSCAN];
  f.color_select = attr_regs_[attr::COLOR_SELECT];
  // Panning, start address and preset row scan come from the latches, the other registers as they
  // are now. The latch events for this frame must therefore run before the snapshot.
  f.pel_panning = latched_pan_;
  f.display_on = (attr_index_ & attr::PALETTE_ADDRESS_SOURCE) != 0;
  f.start_address = latched_start_;
  f.preset_row_scan = latched_preset_;
  f.max_scan_line = crtc_regs_[crtc::MAX_SCAN_LINE];
  f.cursor_start = crtc_regs_[crtc::CURSOR_START];
  f.cursor_end = crtc_regs_[crtc::CURSOR_END];
  f.cursor_location = static_cast<std::uint16_t>(crtc_regs_[crtc::CURSOR_HIGH] << 8 | crtc_regs_[crtc::CURSOR_LOW]);
  f.offset = crtc_regs_[crtc::OFFSET];
  f.visible_lines = static_cast<std::uint16_t>(FrameTiming::from_crtc(crtc_regs_).display_lines);
  return f;
}
