// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/render/render.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// Everything one frame's scan lines depend on, resolved once per frame.
struct ScanSetup {
  const std::uint8_t* mem = nullptr;
  std::array<std::uint32_t, 256> fg{}, bg{}, cursor_fg{};
  int max_scan = 15;
  bool double_scan = false;
  const std::uint8_t* glyphs = nullptr;
  int glyph_rows = 16;
  bool line_graphics = false, blink = false;
  int cursor_first = 0, cursor_last = 0;
  bool cursor_on = false;
  std::uint32_t cursor_cell = 0;
  int shift = 0, cells = CELLS_PER_LINE;
  std::uint32_t pitch = 80;
  int lines = 400;
  std::uint32_t border = 0;

  ScanSetup(const DisplayState& d, std::uint64_t frame_number) {
    mem = d.text->data();
    // The cursor takes the unblinked foreground.
    const bool blink_off = text_blink_off(frame_number);
    for (std::size_t a = 0; a < 256; ++a) {
      const CellColors c = cell_colors(d, static_cast<std::uint8_t>(a), blink_off);
      fg[a] = pack_rgb(c.fg);
      bg[a] = pack_rgb(c.bg);
      cursor_fg[a] = c.blinking ? pack_rgb(cell_colors(d, static_cast<std::uint8_t>(a), false).fg) : fg[a];
    }
    max_scan = d.max_scan_line & 0x1F;
    double_scan = (d.max_scan_line & 0x80) != 0;
    const bool short_glyphs = d.char_height() <= 8;
    glyphs = short_glyphs ? cp437_8x8().data() : CP437_8X16.data();
    glyph_rows = short_glyphs ? 8 : 16;
    line_graphics = d.line_graphics();
    blink = d.blink_enabled();
    cursor_first = d.cursor_start & 0x1F;
    cursor_last = d.cursor_end & 0x1F;
    cursor_on = d.cursor_visible() && cursor_first <= cursor_last && cursor_blink_on(frame_number);
    cursor_cell = (d.cursor_location + ((d.cursor_end >> 5) & 3u)) & CELL_MASK;
    shift = pel_shift_9dot(d.pel_panning);
    cells = shift ? CELLS_PER_LINE + 1 : CELLS_PER_LINE;
    pitch = 2u * d.offset;
    lines = std::min<int>(d.visible_lines, Frame::HEIGHT);
    border = d.display_on ? pack_rgb(dac_rgb(d, d.overscan & d.pel_mask)) : 0u;
  }

  bool cursor_in_line(std::uint32_t line_address, int row_scan) const {
    return cursor_on && row_scan >= cursor_first && row_scan <= cursor_last &&
           ((cursor_cell - line_address) & CELL_MASK) < static_cast<std::uint32_t>(cells);
  }

  // Draws the scan line showing row `row_scan` of the cells from `line_address`; returns true
  // when one of them blinks.
  bool draw_line(std::uint32_t line_address, int row_scan, std::uint32_t* row_pixels) const {
    std::array<std::uint32_t, (CELLS_PER_LINE + 1) * 9> scratch;
    std::uint32_t* dst = shift ? scratch.data() : row_pixels;
    const bool glyph_row = row_scan < glyph_rows;
    const bool cursor_line = cursor_on && row_scan >= cursor_first && row_scan <= cursor_last;
    unsigned attributes = 0;
    for (int c = 0; c < cells; ++c, dst += 9) {
      const std::uint32_t address = (line_address + static_cast<std::uint32_t>(c)) & CELL_MASK;
      const std::uint8_t ch = mem[2 * address];
      const std::uint8_t a = mem[2 * address + 1];
      attributes |= a;
      if (cursor_line && address == cursor_cell) {
        put_cell(dst, 0x1FF, cursor_fg[a], bg[a]);
        continue;
      }
      const unsigned g = glyph_row ? glyphs[ch * glyph_rows + row_scan] : 0u;
      unsigned pattern = g << 1;
      if (line_graphics && (ch & 0xE0) == 0xC0) pattern |= g & 1u;  // box drawing joins up
      put_cell(dst, pattern, fg[a], bg[a]);
    }
    if (shift) std::copy_n(scratch.data() + shift, Frame::WIDTH, row_pixels);
    return blink && (attributes & 0x80);
  }
};

// Walks the card's row scan counter and memory address from the frame's start: the row scan
// starts at the preset row scan, the address at the start address (plus byte panning).
template <class PerLine>
void scan_lines(const DisplayState& d, const ScanSetup& s, PerLine per_line) {
  int row_scan = d.preset_row_scan & 0x1F;
  std::uint32_t line_address = (d.start_address + ((d.preset_row_scan >> 5) & 3u)) & CELL_MASK;
  for (int y = 0; y < s.lines; ++y) {
    per_line(y, line_address, row_scan);
    if (s.double_scan && (y & 1) == 0) continue;
    if (row_scan == s.max_scan) {
      row_scan = 0;
      line_address = (line_address + s.pitch) & CELL_MASK;
    } else {
      row_scan = (row_scan + 1) & 0x1F;
    }
  }
}

void fill_border(const ScanSetup& s, Frame& out) {
  std::fill(out.pixels.begin() + std::ptrdiff_t(s.lines) * Frame::WIDTH, out.pixels.end(), s.border);
}

}  // namespace

void render_frame(const DisplayState& d, std::uint64_t frame_number, Frame& out) {
  if (!d.text || !d.dac) {
    std::fill(out.pixels.begin(), out.pixels.end(), 0u);
    return;
  }
  const ScanSetup s(d, frame_number);
  scan_lines(d, s, [&](int y, std::uint32_t address, int row_scan) {
    s.draw_line(address, row_scan, out.pixels.data() + std::size_t(y) * Frame::WIDTH);
  });
  fill_border(s, out);
}

Frame render_frame(const DisplayState& display, std::uint64_t frame_number) {
  Frame f;
  render_frame(display, frame_number, f);
  return f;
}

bool FrameRenderer::same_context(const DisplayState& d) const {
  // Everything but the start address, the preset row scan and the cursor, which decide per line.
  DisplayState a = d, b = last_;
  for (DisplayState* x : {&a, &b}) {
    x->start_address = 0;
    x->preset_row_scan = 0;
    x->cursor_start = x->cursor_end = 0;
    x->cursor_location = 0;
  }
  return a == b;
}

namespace {

// A frame as a line store: kept lines are moved within it.
class FrameLines final : public LineStore {
 public:
  explicit FrameLines(Frame& frame) : frame_(frame) {}
  void keep(int y, int from) override {
    if (from != y) std::memmove(frame_.line(y), frame_.line(from), Frame::WIDTH * sizeof(std::uint32_t));
  }
  std::uint32_t* draw(int y) override { return frame_.line(y); }

 private:
  Frame& frame_;
};

}  // namespace

bool FrameRenderer::render(const DisplayState& d, std::uint64_t frame_number, Frame& out) {
  FrameLines lines(out);
  return render(d, frame_number, lines);
}

bool FrameRenderer::render(const DisplayState& d, std::uint64_t frame_number, LineStore& store) {
  if (!d.text || !d.dac) {
    valid_ = false;
    for (int y = 0; y < Frame::HEIGHT; ++y) std::fill_n(store.draw(y), Frame::WIDTH, 0u);
    store.done();
    return true;
  }
  const ScanSetup s(d, frame_number);
  const bool blink_off = text_blink_off(frame_number);
  const bool reuse = valid_ && store.holds_picture() && same_context(d);
  const bool blink_phase_changed = blink_off != text_blink_off_;

  // What each line of the new frame shows.
  std::array<LineInfo, Frame::HEIGHT> next{};
  // Line numbers are ints (a scroll distance can be negative); an index is one in range.
  auto new_line = [&](int y) -> LineInfo& { return next[static_cast<std::size_t>(y)]; };
  auto old_line = [&](int y) -> const LineInfo& { return lines_[static_cast<std::size_t>(y)]; };
  scan_lines(d, s, [&](int y, std::uint32_t address, int row_scan) {
    new_line(y).key = address << 5 | std::uint32_t(row_scan);
    new_line(y).cursor = s.cursor_in_line(address, row_scan);
  });

  // A line can be taken from the old frame when it showed the same cells and row without the
  // cursor, and its blinking characters are in the same phase.
  auto reusable = [&](int y, int from) {
    if (!reuse || from < 0 || from >= s.lines) return false;
    const LineInfo& old = old_line(from);
    const LineInfo& now = new_line(y);
    return old.key == now.key && !old.cursor && !now.cursor && !(old.blinking && blink_phase_changed);
  };
  // The old frame's lines move by one distance when the picture scrolls: find it from the top line.
  int distance = 0;
  if (reuse && !reusable(0, 0)) {
    for (int from = 0; from < s.lines; ++from) {
      if (reusable(0, from)) {
        distance = from;
        break;
      }
    }
    if (distance == 0) {
      for (int y = 1; y < s.lines; ++y) {
        if (reusable(y, 0)) {
          distance = -y;
          break;
        }
      }
    }
  }

  bool changed = !reuse;
  auto one_line = [&](int y) {
    const int from = y + distance;
    if (reusable(y, from)) {
      new_line(y).blinking = old_line(from).blinking;
      store.keep(y, from);
      if (from != y) changed = true;
    } else {
      LineInfo& now = new_line(y);
      now.blinking = s.draw_line(now.key >> 5, static_cast<int>(now.key & 31), store.draw(y));
      changed = true;
    }
  };
  // Moving lines within the one frame: work away from the lines still to be read.
  if (distance >= 0) {
    for (int y = 0; y < s.lines; ++y) one_line(y);
  } else {
    for (int y = s.lines - 1; y >= 0; --y) one_line(y);
  }
  // Below the display end: the border, unchanged while the context is.
  for (int y = s.lines; y < Frame::HEIGHT; ++y) {
    if (reuse) store.keep(y, y);
    else std::fill_n(store.draw(y), Frame::WIDTH, s.border);
  }
  store.done();

  std::copy(next.begin(), next.end(), lines_.begin());
  last_ = d;
  text_blink_off_ = blink_off;
  valid_ = true;
  return changed;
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

bool shows_something(const DisplayState& display) {
  DisplayState d = display;
  d.cursor_start |= 0x20;
  const Frame f = render_frame(d, 0);  // frame 0: blinking text is in its shown phase
  const std::uint32_t first = f.pixels.front();
  return std::any_of(f.pixels.begin(), f.pixels.end(), [first](std::uint32_t p) { return p != first; });
}
