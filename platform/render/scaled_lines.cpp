// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/render/scaled_lines.h"

#include <algorithm>
#include <cstring>

// Everything kept from the old size is dropped, since slots and remembered spans are measured in
// the old width. Negative sizes become 0, and the copy methods then write nothing.
void ScaledLines::resize(int width, int height, Format format) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  format_ = format;
  scaler_ = SharpScaler(width_, height_);
  const auto columns = std::size_t(width_);
  slots_.assign(LINES * columns, 0u);
  for (std::size_t y = 0; y < LINES; ++y) slot_of_[y] = next_slot_[y] = y;
  // Stamp 0 stands for nothing copied yet. `next_stamp_` is not reset here, so stamps from before
  // a resize are not handed out again.
  stamp_.fill(0);
  copied_.fill(0);
  differences_ = {};
  // Makes the renderer draw every line of the next picture, as no slot holds a scaled line now.
  holds_picture_ = false;
}

// Moves no pixels: line y just takes over the slot that line `from` had. Reading `slot_of_` and
// writing `next_slot_` keeps the previous picture's mapping intact until `done`.
void ScaledLines::keep(int y, int from) {
  next_slot_[std::size_t(y)] = slot_of_[std::size_t(from)];
  drawn_[std::size_t(y)] = false;
}

// The caller fills the line after this returns, so scaling has to wait for `done`.
std::uint32_t* ScaledLines::draw(int y) {
  drawn_[std::size_t(y)] = true;
  return unscaled_.line(y);
}

// The lines drawn anew go into the slots no kept line uses any more.
void ScaledLines::done() {
  std::array<bool, LINES> used{};
  for (std::size_t y = 0; y < LINES; ++y)
    if (!drawn_[y]) used[next_slot_[y]] = true;
  std::size_t spare = 0;
  for (std::size_t y = 0; y < LINES; ++y) {
    if (!drawn_[y]) continue;
    while (used[spare]) ++spare;
    used[spare] = true;
    next_slot_[y] = spare;
    scale(unscaled_.line(static_cast<int>(y)), slot(spare));
    stamp_[spare] = next_stamp_++;
    // These spans described the pixels just overwritten. Entries in other slots that name the old
    // stamp stay true, and are useful while a target still shows that scaling.
    differences_[spare] = {};
  }
  slot_of_ = next_slot_;
  holds_picture_ = true;
}

void ScaledLines::scale(const std::uint32_t* source, std::uint32_t* out) {
  if (format_ != Format{}) {
    // Blending treats the four bytes alike, so the format can change before it.
    for (std::size_t x = 0; x < std::size_t(Frame::WIDTH); ++x) {
      const std::uint32_t p = source[x];
      converted_[x] = (p >> 16 & 0xFF) << format_.r_shift | (p >> 8 & 0xFF) << format_.g_shift |
                      (p & 0xFF) << format_.b_shift | format_.alpha;
    }
    source = converted_.data();
  }
  scaler_.scale_line(source, out);
}

// Compares stamps line by line with what the last copy left in the target, so `pixels` must still
// hold that copy unless `all` is set.
const std::vector<ScaledLines::Rows>& ScaledLines::copy_to(std::uint32_t* pixels, std::ptrdiff_t pitch, bool all) {
  written_.clear();
  if (width_ == 0 || height_ == 0) return written_;
  Spans changed{};
  for (std::size_t y = 0; y < LINES; ++y) {
    const std::uint64_t stamp = stamp_[slot_of_[y]];
    if (all) changed[y] = {0, width_};
    else if (copied_[y] != stamp) changed[y] = differs(slot_of_[y], copied_[y]);
    copied_[y] = stamp;
  }
  write_rows(pixels, pitch, changed);
  return written_;
}

// The columns in which slot `in` differs from the scaling stamped `before`. The answer comes from
// remembered spans or, failing that, from comparing pixels, which needs a slot that still holds
// `before`; otherwise the whole width counts as different.
ScaledLines::Span ScaledLines::differs(std::size_t in, std::uint64_t before) {
  if (before == 0) return {0, width_};  // nothing copied there yet
  if (before == stamp_[in]) return {};
  for (const Difference& d : differences_[in])
    if (d.stamp == before) return d.span;
  std::size_t held = LINES;
  for (std::size_t s = 0; s < LINES && held == LINES; ++s)
    if (stamp_[s] == before) held = s;
  if (held == LINES) return {0, width_};
  const std::uint32_t *a = slot(in), *b = slot(held);
  // Trimmed from both ends: if only pixels 100 and 107 differ, the span is 100 to 108, end
  // excluded. Identical lines leave it empty.
  Span span{0, width_};
  while (span.begin < span.end && a[span.begin] == b[span.begin]) ++span.begin;
  while (span.end > span.begin && a[span.end - 1] == b[span.end - 1]) --span.end;
  // Kept on both sides: a scroll that turns back meets the pair the other way round.
  differences_[in][next_difference_[in]++ % DIFFERENCES] = {before, span};
  differences_[held][next_difference_[held]++ % DIFFERENCES] = {stamp_[in], span};
  return span;
}

ScaledLines::Spans ScaledLines::whole_lines(const std::array<bool, LINES>& changed) const {
  Spans spans{};
  for (std::size_t y = 0; y < LINES; ++y)
    if (changed[y]) spans[y] = {0, width_};
  return spans;
}

// The rows written are those that the move alone does not bring up to date, at their places in the
// new picture. `move` stays empty when nothing scrolled.
const std::vector<ScaledLines::Rows>& ScaledLines::copy_moving(std::uint32_t* pixels, std::ptrdiff_t pitch,
                                                               Move& move) {
  move = {};
  written_.clear();
  if (width_ == 0 || height_ == 0) return written_;
  // Every line a whole number of rows: only then is a scroll of lines a move of rows.
  if (height_ % int(LINES) != 0) return copy_to(pixels, pitch, false);
  std::array<bool, LINES> changed{};
  plan_move(move, changed, false);
  // Whole widths, because after a move a row no longer holds the pixels that a narrower span would
  // have been measured against.
  write_rows(pixels, pitch, whole_lines(changed));
  return written_;
}

// `pixels` has room for twice `height_` rows, and the picture is the `height_` rows from `origin`.
// A scroll moves `origin` instead of the pixels.
const std::vector<ScaledLines::Rows>& ScaledLines::copy_to_ring(std::uint32_t* pixels, std::ptrdiff_t pitch, bool all,
                                                                int& origin, bool& moved) {
  moved = false;
  written_.clear();
  if (width_ == 0 || height_ == 0) return written_;
  if (all || origin < 0 || origin >= height_) origin = 0;
  if (all || height_ % int(LINES) != 0) {
    copy_to(pixels + std::ptrdiff_t(origin) * pitch, pitch, all);
  } else {
    Move move;
    std::array<bool, LINES> changed{};
    plan_move(move, changed, true);
    if (move.count > 0) {
      // With 800 rows, a move from row 2 to row 0 takes origin 0 to 2, and the reverse takes 0 to
      // 798; adding `height_` keeps the remainder from being negative.
      origin = ((origin + move.from - move.to) % height_ + height_) % height_;
      moved = true;
    }
    write_rows(pixels + std::ptrdiff_t(origin) * pitch, pitch, whole_lines(changed));
  }
  mirror(pixels, pitch, origin);
  return written_;
}

void ScaledLines::mirror(std::uint32_t* pixels, std::ptrdiff_t pitch, int origin) const {
  for (const Rows& run : written_)
    for (int r = run.first; r < run.first + run.count; ++r) {
      // With 800 rows and origin 798, row 5 lies at 803 and its twin at 3. Keeping both halves
      // equal lets the window start at any origin without wrapping.
      const int at = origin + r, twin = at < height_ ? at + height_ : at - height_;
      std::memcpy(pixels + std::ptrdiff_t(twin) * pitch, pixels + std::ptrdiff_t(at) * pitch,
                  std::size_t(width_) * sizeof(std::uint32_t));
    }
}

void ScaledLines::plan_move(Move& move, std::array<bool, LINES>& changed, bool rest_too) {
  move = {};
  const int k = height_ / int(LINES);
  std::array<std::uint64_t, LINES> now{};
  for (std::size_t y = 0; y < LINES; ++y) now[y] = stamp_[slot_of_[y]];
  // Each scaling has its own stamp, so the middle line's stamp among the lines copied before
  // gives the distance.
  constexpr int MIDDLE = int(LINES) / 2;
  int distance = 0;
  bool found = false;
  for (int y = 0; y < int(LINES) && !found; ++y) {
    // If the middle line was itself redrawn, no stamp matches and all changes are treated as
    // changes in place.
    if (copied_[std::size_t(y)] == now[MIDDLE] && y != MIDDLE) {
      distance = y - MIDDLE;
      found = true;
    }
  }
  auto moved = [&](int y) {
    const int from = y + distance;
    return found && from >= 0 && from < int(LINES) && now[std::size_t(y)] == copied_[std::size_t(from)];
  };
  // One block from the first line that moved to the last; lines within it that did not move
  // (the cursor's, say) are written over it.
  int first = int(LINES), end = 0;
  for (int y = 0; y < int(LINES); ++y) {
    if (!moved(y)) continue;
    first = std::min(first, y);
    end = y + 1;
  }
  const bool shifted = end > first;
  for (std::size_t y = 0; y < LINES; ++y) {
    const bool in_block = int(y) >= first && int(y) < end;
    // Outside the block a line is compared with its own old place. With `rest_too` it is rewritten
    // after any shift, since moving the ring's origin displaces those lines as well.
    changed[y] = in_block ? !moved(int(y)) : (rest_too && shifted) || copied_[y] != now[y];
  }
  copied_ = now;
  // Scrolling up one line at two rows per line gives distance 1, first 0 and end 399: from row 2
  // to row 0, 798 rows.
  if (shifted) move = {(first + distance) * k, first * k, (end - first) * k};
}

void ScaledLines::write_rows(std::uint32_t* pixels, std::ptrdiff_t pitch, const Spans& changed) {
  const ScaleTaps& rows = scaler_.rows();
  const auto taps = std::size_t(rows.width());
  // A run of rows grows while the pixels it would send in vain cost less than a run of its own.
  constexpr int RUN_COSTS_PIXELS = 4096;
  int run_pixels = 0;
  std::array<const std::uint32_t*, LINES> lines{};
  for (int r = 0; r < height_; ++r) {
    const auto first = std::size_t(rows.first(r));
    const std::uint16_t* w = rows.weights(r);
    Span span{width_, 0};
    for (std::size_t k = 0; k < taps; ++k) {
      const Span& c = changed[first + k];
      // A row needs the union of the changed columns of the lines it blends; a line with weight 0
      // adds nothing to it.
      if (w[k] != 0 && c.begin < c.end) span = {std::min(span.begin, c.begin), std::max(span.end, c.end)};
      lines[k] = slot(slot_of_[first + k]);
    }
    if (span.begin >= span.end) continue;
    std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(r) * pitch;
    if (taps == 2 && rows.whole(r) < 0) {
      // Where the two lines are alike the blend is either of them: only where they differ
      // does it cost more than a copy.
      const Span unlike = differs(slot_of_[first], stamp_[slot_of_[first + 1]]);
      // With a span of 0 to 1440 and lines unlike from 100 to 108, only those 8 pixels are blended
      // and both sides are copied. Clamping also turns an empty `unlike` into a plain copy.
      const int begin = std::clamp(unlike.begin, span.begin, span.end), end = std::clamp(unlike.end, begin, span.end);
      std::memcpy(row + span.begin, lines[0] + span.begin, std::size_t(begin - span.begin) * sizeof(std::uint32_t));
      scaler_.blend_row(r, lines.data(), row, begin, end);
      std::memcpy(row + end, lines[0] + end, std::size_t(span.end - end) * sizeof(std::uint32_t));
    } else {
      scaler_.blend_row(r, lines.data(), row, span.begin, span.end);
    }
    const int pixels_now = span.end - span.begin;
    if (!written_.empty() && written_.back().first + written_.back().count == r) {
      Rows& run = written_.back();
      const int x = std::min(run.x, span.begin), end = std::max(run.x + run.width, span.end);
      // Two 100-pixel rows at x 0 and x 1000 need a box of 2200 pixels, within 200 + 4096, so they
      // join. At x 3000 the box would be 6200, and a new run starts.
      if ((end - x) * (run.count + 1) <= run_pixels + pixels_now + RUN_COSTS_PIXELS) {
        run = {run.first, run.count + 1, x, end - x};
        run_pixels += pixels_now;
        continue;
      }
    }
    written_.push_back({r, 1, span.begin, pixels_now});
    run_pixels = pixels_now;
  }
}
