#include "platform/render/render.h"

#include <algorithm>
#include <array>

#include "platform/render/font.h"

namespace {

constexpr std::uint32_t CELL_MASK = TEXT_MEMORY_CELLS - 1;  // addresses wrap through 32 KiB
constexpr int CELLS_PER_LINE = Frame::WIDTH / 9;

// Nine pixels of one cell: bit 8 is the leftmost.
inline void put_cell(std::uint32_t* dst, unsigned pattern, std::uint32_t fg, std::uint32_t bg) {
  for (int i = 0; i < 9; ++i) {
    const std::uint32_t mask = 0u - ((pattern >> (8 - i)) & 1u);
    dst[i] = bg ^ ((fg ^ bg) & mask);
  }
}

}  // namespace

void render_frame(const DisplayState& d, std::uint64_t frame_number, Frame& out) {
  std::uint32_t* const pixels = out.pixels.data();
  if (!d.text || !d.dac) {
    std::fill(out.pixels.begin(), out.pixels.end(), 0u);
    return;
  }
  const std::uint8_t* const mem = d.text->data();

  // Colours of every attribute for this frame's blink phase; the cursor takes the unblinked
  // foreground.
  const bool blink_off = text_blink_off(frame_number);
  std::array<std::uint32_t, 256> fg{}, bg{}, cursor_fg{};
  for (int a = 0; a < 256; ++a) {
    const CellColors c = cell_colors(d, static_cast<std::uint8_t>(a), blink_off);
    fg[a] = pack_rgb(c.fg);
    bg[a] = pack_rgb(c.bg);
    cursor_fg[a] = c.blinking ? pack_rgb(cell_colors(d, static_cast<std::uint8_t>(a), false).fg) : fg[a];
  }

  const int max_scan = d.max_scan_line & 0x1F;
  const bool double_scan = (d.max_scan_line & 0x80) != 0;
  const bool short_glyphs = d.char_height() <= 8;
  const std::uint8_t* const glyphs = short_glyphs ? cp437_8x8().data() : CP437_8X16.data();
  const int glyph_rows = short_glyphs ? 8 : 16;
  const bool line_graphics = d.line_graphics();

  const int cursor_first = d.cursor_start & 0x1F, cursor_last = d.cursor_end & 0x1F;
  const bool cursor_on = d.cursor_visible() && cursor_first <= cursor_last && cursor_blink_on(frame_number);
  const std::uint32_t cursor_cell = (d.cursor_location + ((d.cursor_end >> 5) & 3u)) & CELL_MASK;

  const int shift = pel_shift_9dot(d.pel_panning);
  const int cells = shift ? CELLS_PER_LINE + 1 : CELLS_PER_LINE;
  const std::uint32_t pitch = 2u * d.offset;
  std::array<std::uint32_t, (CELLS_PER_LINE + 1) * 9> scratch;

  // The row scan counter starts at the preset row scan and the memory address at the start
  // address (plus byte panning); both advance as the card's counters do, one scan line at a time.
  int row_scan = d.preset_row_scan & 0x1F;
  std::uint32_t line_address = d.start_address + ((d.preset_row_scan >> 5) & 3u);
  const int lines = std::min<int>(d.visible_lines, Frame::HEIGHT);

  for (int y = 0; y < lines; ++y) {
    std::uint32_t* const row_pixels = pixels + std::size_t(y) * Frame::WIDTH;
    std::uint32_t* dst = shift ? scratch.data() : row_pixels;
    const bool glyph_row = row_scan < glyph_rows;
    const bool cursor_line = cursor_on && row_scan >= cursor_first && row_scan <= cursor_last;
    for (int c = 0; c < cells; ++c, dst += 9) {
      const std::uint32_t address = (line_address + c) & CELL_MASK;
      const std::uint8_t ch = mem[2 * address];
      const std::uint8_t a = mem[2 * address + 1];
      if (cursor_line && address == cursor_cell) {
        put_cell(dst, 0x1FF, cursor_fg[a], bg[a]);
        continue;
      }
      unsigned g = glyph_row ? glyphs[ch * glyph_rows + row_scan] : 0u;
      unsigned pattern = g << 1;
      if (line_graphics && (ch & 0xE0) == 0xC0) pattern |= g & 1u;  // box drawing joins up
      put_cell(dst, pattern, fg[a], bg[a]);
    }
    if (shift) std::copy_n(scratch.data() + shift, Frame::WIDTH, row_pixels);

    if (double_scan && (y & 1) == 0) continue;
    if (row_scan == max_scan) {
      row_scan = 0;
      line_address += pitch;
    } else {
      row_scan = (row_scan + 1) & 0x1F;
    }
  }

  const std::uint32_t border = d.display_on ? pack_rgb(dac_rgb(d, d.overscan & d.pel_mask)) : 0u;
  std::fill(pixels + std::size_t(lines) * Frame::WIDTH, pixels + out.pixels.size(), border);
}

Frame render_frame(const DisplayState& display, std::uint64_t frame_number) {
  Frame f;
  render_frame(display, frame_number, f);
  return f;
}

std::uint64_t frame_checksum(const Frame& frame) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint32_t p : frame.pixels) {
    for (int shift : {16, 8, 0}) {
      h ^= (p >> shift) & 0xFF;
      h *= 0x100000001b3ull;
    }
  }
  return h;
}
