#pragma once
// The VGA text adapter: text memory, CRT controller, attribute controller, DAC and input
// status register 1, with the display latches where the card has them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "platform/pc/timing.h"

inline constexpr std::size_t TEXT_MEMORY_BYTES = 0x8000;  // B800:0000-7FFF
inline constexpr std::size_t TEXT_MEMORY_CELLS = TEXT_MEMORY_BYTES / 2;
inline constexpr std::size_t DAC_BYTES = 768;

using TextMemory = std::array<std::uint8_t, TEXT_MEMORY_BYTES>;
using DacTable = std::array<std::uint8_t, DAC_BYTES>;

// CRT controller register numbers.
namespace crtc {
inline constexpr std::uint8_t VERTICAL_TOTAL = 0x06;
inline constexpr std::uint8_t PRESET_ROW_SCAN = 0x08;
inline constexpr std::uint8_t MAX_SCAN_LINE = 0x09;
inline constexpr std::uint8_t CURSOR_START = 0x0A;
inline constexpr std::uint8_t CURSOR_END = 0x0B;
inline constexpr std::uint8_t START_HIGH = 0x0C;
inline constexpr std::uint8_t START_LOW = 0x0D;
inline constexpr std::uint8_t CURSOR_HIGH = 0x0E;
inline constexpr std::uint8_t CURSOR_LOW = 0x0F;
inline constexpr std::uint8_t OVERFLOW_REG = 0x07;
inline constexpr std::uint8_t VERTICAL_RETRACE_START = 0x10;
inline constexpr std::uint8_t VERTICAL_RETRACE_END = 0x11;
inline constexpr std::uint8_t VERTICAL_DISPLAY_END = 0x12;
inline constexpr std::uint8_t OFFSET = 0x13;
inline constexpr std::uint8_t VERTICAL_BLANK_START = 0x15;
inline constexpr std::uint8_t VERTICAL_BLANK_END = 0x16;
inline constexpr std::size_t COUNT = 0x19;
}  // namespace crtc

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

using CrtcRegisters = std::array<std::uint8_t, crtc::COUNT>;

// A frame's vertical timing, in lines from its first line, as the CRT controller's vertical
// registers and their overflow bits set it. Each `_end` is the first line after the interval.
// The defaults are mode 3's.
struct FrameTiming {
  int total_lines = static_cast<int>(LINES_PER_FRAME);
  int display_lines = static_cast<int>(VISIBLE_LINES);
  int blank_start = 406, blank_end = 441;
  int retrace_start = static_cast<int>(RETRACE_START_LINE), retrace_end = static_cast<int>(RETRACE_END_LINE);

  static FrameTiming from_crtc(const CrtcRegisters& regs);

  Ticks frame_ticks() const { return total_lines * DOTS_PER_LINE; }
  Ticks retrace_start_ticks() const { return std::min(retrace_start, total_lines) * DOTS_PER_LINE; }
  Ticks retrace_end_ticks() const { return std::min(retrace_end, total_lines) * DOTS_PER_LINE; }
  // Input status register 1 at `t` ticks after the start of a run of such frames, and the
  // first time after `t` at which it changes (at the latest, the next frame's start).
  std::uint8_t status(Ticks t) const;
  Ticks next_status_edge(Ticks t) const;

  bool operator==(const FrameTiming&) const = default;
};

// What the monitor shows during one frame: the registers as latched for that frame, and
// snapshots of text memory and the DAC taken at the frame's start. Snapshots are shared
// between frames while they do not change, so a copy costs a few words and hosts can tell
// "unchanged" by comparing pointers.
struct DisplayState {
  std::shared_ptr<const TextMemory> text;
  std::shared_ptr<const DacTable> dac;  // 6-bit components, red, green, blue per register
  std::uint8_t pel_mask = 0xFF;
  std::array<std::uint8_t, 16> palette{};  // attribute controller 00h-0Fh
  std::uint8_t attr_mode = 0;              // 10h
  std::uint8_t overscan = 0;               // 11h
  std::uint8_t color_select = 0;           // 14h
  std::uint8_t pel_panning = 0;            // 13h, latched at the end of vertical retrace
  bool display_on = true;                  // attribute index bit 5
  std::uint16_t start_address = 0;         // in cells, latched at the start of vertical retrace
  std::uint8_t preset_row_scan = 0;        // latched at the start of the frame
  std::uint8_t max_scan_line = 15;         // character height - 1
  std::uint8_t cursor_start = 0x0D;        // bit 5: cursor off
  std::uint8_t cursor_end = 0x0E;
  std::uint16_t cursor_location = 0;       // in cells
  std::uint16_t offset = 40;               // words per row (80 cells = 40)
  std::uint16_t visible_lines = 400;       // vertical display end + 1

  int columns() const { return offset * 2; }
  int char_height() const { return (max_scan_line & 0x1F) + 1; }
  int rows() const { return visible_lines / char_height(); }
  bool cursor_visible() const { return (cursor_start & 0x20) == 0; }
  bool blink_enabled() const { return (attr_mode & 0x08) != 0; }
  bool line_graphics() const { return (attr_mode & 0x04) != 0; }

  bool operator==(const DisplayState&) const = default;
};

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
  std::uint8_t crtc_index() const { return crtc_index_; }
  bool attr_expects_data() const { return attr_flipflop_; }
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
