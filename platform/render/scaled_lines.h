// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The scan-out scaled sharply to a window's picture, kept line by line: each line is kept scaled
// across, and a line the FrameRenderer keeps stays so (moving it only relabels it), so a smooth
// scroll scales across only the lines that come into view; only the rows that take a changed
// line are written to the window's image.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/render/render.h"
#include "platform/render/sharp_scaler.h"

class ScaledLines final : public LineStore {
 public:
  // Where red, green and blue sit in the window's 32-bit pixels.
  struct Format {
    int r_shift = 16, g_shift = 8, b_shift = 0;
    std::uint32_t alpha = 0;  // set in every pixel (an opaque alpha byte)
    bool operator==(const Format&) const = default;
  };

  // A width x height picture; forgets every line, so the next render draws them all.
  void resize(int width, int height, Format format);

  bool holds_picture() const override { return holds_picture_; }
  void keep(int y, int from) override;
  std::uint32_t* draw(int y) override;
  void done() override;

  // Writes into `pixels` (row r at pixels + r * pitch pixels) what changed since the previous
  // copy, or every row whole when `all` (the target is new or was overwritten): of each row that
  // takes a changed line, the columns where that line's pixels differ from the ones copied
  // before. Returns what was written, as runs of rows, each with the columns x to x + width that
  // hold every pixel written in it; pixels of a run not written keep what was copied there
  // before, so unless `all` the target must hold the picture of the previous copy.
  struct Rows {
    int first = 0, count = 0;
    int x = 0, width = 0;
  };
  const std::vector<Rows>& copy_to(std::uint32_t* pixels, std::ptrdiff_t pitch, bool all);

  // Rows of the target that show what other rows showed at the previous copy, for a target
  // that can move its own rows (a display server's window): `count` rows from row `from` to
  // row `to`.
  struct Move {
    int from = 0, to = 0, count = 0;
  };
  // The same as copy_to, but where the picture has moved by whole rows (a scroll, with a whole
  // number of rows to a line) the rows that only moved are left out and given as `move`, which
  // the caller applies to its copy of the picture before the rows written. `pixels` then holds
  // only the rows written: a later copy_to into it must be `all`.
  const std::vector<Rows>& copy_moving(std::uint32_t* pixels, std::ptrdiff_t pitch, Move& move);

  // For a target that holds the picture twice over, 2 * height rows, as a ring: picture row r
  // is at target rows origin + r and, the other copy, origin + r -/+ height. Where the picture
  // has moved by whole rows only the origin moves, and the rows written are the ones that come
  // into view; each row is written at both places. `all` writes every row, from origin 0.
  // Returns the picture rows written; `moved` tells that the origin changed (every row of the
  // picture then differs from what was shown).
  const std::vector<Rows>& copy_to_ring(std::uint32_t* pixels, std::ptrdiff_t pitch, bool all, int& origin,
                                        bool& moved);

 private:
  static constexpr std::size_t LINES = Frame::HEIGHT;
  void scale(const std::uint32_t* source, std::uint32_t* out);
  // The move since the previous copy and the lines to write; `rest_too`: every line outside
  // the moved block counts as changed.
  // Columns [begin, end) of a line; empty where begin >= end.
  struct Span {
    int begin = 0, end = 0;
  };
  using Spans = std::array<Span, LINES>;
  void plan_move(Move& move, std::array<bool, LINES>& changed, bool rest_too);
  Spans whole_lines(const std::array<bool, LINES>& changed) const;
  // Where the line in slot `in` differs from the scaling `before` (the whole line where that one
  // is no longer held).
  Span differs(std::size_t in, std::uint64_t before);
  void write_rows(std::uint32_t* pixels, std::ptrdiff_t pitch, const Spans& changed);
  void mirror(std::uint32_t* pixels, std::ptrdiff_t pitch, int origin) const;
  std::uint32_t* slot(std::size_t index) { return slots_.data() + index * std::size_t(width_); }

  int width_ = 0, height_ = 0;
  Format format_;
  bool holds_picture_ = false;
  SharpScaler scaler_;
  std::vector<std::uint32_t> slots_;            // LINES scaled lines, in no particular order
  std::array<std::size_t, LINES> slot_of_{};    // the slot each line of the picture is in
  std::array<std::size_t, LINES> next_slot_{};  // the same for the picture being placed
  std::array<bool, LINES> drawn_{};             // drawn anew in the picture being placed
  std::array<std::uint64_t, LINES> stamp_{};    // per slot: which scaling it holds
  std::array<std::uint64_t, LINES> copied_{};   // per line: the stamp last copied to the target
  // Per slot, the columns where its line differs from other scalings, as found: in a scroll a
  // line meets the same neighbour frame after frame.
  struct Difference {
    std::uint64_t stamp = 0;
    Span span;
  };
  static constexpr std::size_t DIFFERENCES = 4;
  std::array<std::array<Difference, DIFFERENCES>, LINES> differences_{};
  std::array<std::size_t, LINES> next_difference_{};
  std::uint64_t next_stamp_ = 1;
  Frame unscaled_;  // lines drawn anew, until done() scales them
  std::array<std::uint32_t, Frame::WIDTH> converted_{};
  std::vector<Rows> written_;
};
