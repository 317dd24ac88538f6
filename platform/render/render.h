// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The scan-out: what a VGA in a text mode sends to the monitor during one frame, as pixels.
#include <cstdint>
#include <vector>

#include "platform/pc/palette.h"
#include "platform/pc/display_state.h"

// One frame as the monitor shows it: 720x400 pixels, each 0x00RRGGBB, row after row.
struct Frame {
  static constexpr int WIDTH = 720;   // 80 nine-dot cells
  static constexpr int HEIGHT = 400;  // lines below the display end show the overscan colour
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(std::size_t(WIDTH) * HEIGHT);

  std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * WIDTH + std::size_t(x)]; }
  const std::uint32_t* line(int y) const { return pixels.data() + std::size_t(y) * WIDTH; }
  std::uint32_t* line(int y) { return pixels.data() + std::size_t(y) * WIDTH; }
  bool operator==(const Frame&) const = default;
};

constexpr std::uint32_t pack_rgb(Rgb c) { return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b; }

// How far the picture moves left for a pel panning value with 9-dot characters: 8 is no shift,
// 0-7 shift by 1-8 pixels; the card leaves 9-15 undefined, taken here as no shift.
constexpr int pel_shift_9dot(std::uint8_t pel_panning) {
  const int p = pel_panning & 0x0F;
  return p < 8 ? p + 1 : 0;
}

// Scans out `display` as frame number `frame_number` (which decides the cursor and text blink
// phases) into `out`.
void render_frame(const DisplayState& display, std::uint64_t frame_number, Frame& out);
Frame render_frame(const DisplayState& display, std::uint64_t frame_number);

// Where a FrameRenderer puts the lines of the pictures it renders, one picture after another.
// For each picture every line 0..HEIGHT-1 gets exactly one call: `keep` (the line shows what
// line `from` of the previous picture showed) or `draw` (drawn anew), then `done` once.
// The calls come in an order in which one buffer can move its lines in place.
class LineStore {
 public:
  virtual ~LineStore() = default;
  // False when the store no longer has the previous picture's lines: every line is drawn.
  virtual bool holds_picture() const { return true; }
  virtual void keep(int y, int from) = 0;
  // Where to draw line y: WIDTH pixels, written before the next call.
  virtual std::uint32_t* draw(int y) = 0;
  virtual void done() {}
};

// The scan-out for a host that shows frame after frame: lines whose inputs did not change since
// the previous call are kept or moved instead of drawn again, so a smooth scroll costs a memory
// move. `out` must be the frame this renderer last rendered into.
class FrameRenderer {
 public:
  // Returns false when the picture is exactly the one already in `out`.
  bool render(const DisplayState& display, std::uint64_t frame_number, Frame& out);
  // The same into any store of lines; `store` must hold what this renderer last put there.
  bool render(const DisplayState& display, std::uint64_t frame_number, LineStore& store);

 private:
  struct LineInfo {
    std::uint32_t key = NONE;  // cell address and row scan the line shows
    bool blinking = false;     // shows a blinking character
    bool cursor = false;       // shows the cursor
    bool operator==(const LineInfo&) const = default;
  };
  static constexpr std::uint32_t NONE = 0xFFFFFFFF;
  bool same_context(const DisplayState& d) const;

  bool valid_ = false;
  DisplayState last_;
  bool text_blink_off_ = false;
  std::vector<LineInfo> lines_ = std::vector<LineInfo>(Frame::HEIGHT);
};

// Whether `display` shows anything to read: its picture, the cursor left out and blinking text in
// its shown phase, is not one flat colour. A screen the program cleared (in any colour), or one
// faded to black, shows nothing.
bool shows_something(const DisplayState& display);

// FNV-1a over the pixels' red, green and blue bytes: a stable fingerprint of a whole frame.
std::uint64_t frame_checksum(const Frame& frame);
