// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Sharp scaling of the scan-out to a window's picture: every source pixel covers the same area
// of the target (its exact share of the scale factor), so strokes keep equal widths. Each target
// pixel is the area average of the source pixels under it; when the factor is at least 1 a
// source pixel is a run of solid target pixels with at most one blended pixel at each edge, and
// an integer factor copies pixels exactly.
//
// Pixels are four independent 8-bit lanes, so any 32-bit format (0x00RRGGBB, RGBA bytes ...)
// scales the same way; an opaque alpha lane stays opaque.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/render/render.h"

// Where the picture goes in a window: the largest 4:3 rectangle, centred.
struct PictureRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PictureRect&) const = default;
};
PictureRect fit_4_3(int window_w, int window_h);

// One axis: for each target pixel the source pixels it averages and their weights, which sum to
// WEIGHT_ONE.
class ScaleTaps {
 public:
  static constexpr int WEIGHT_ONE = 256;

  ScaleTaps() = default;
  ScaleTaps(int source, int target);

  int source() const { return source_; }
  int target() const { return target_; }
  // Taps per target pixel, the same for every pixel (unused ones weigh 0).
  int width() const { return width_; }
  // The first source pixel of target pixel t; first + width() <= source().
  int first(int t) const { return first_[std::size_t(t)]; }
  const std::uint16_t* weights(int t) const { return weights_.data() + std::size_t(t) * std::size_t(width_); }
  // The target pixel takes a single source pixel whole; that pixel, else -1.
  int whole(int t) const { return whole_[std::size_t(t)]; }

 private:
  int source_ = 0, target_ = 0, width_ = 1;
  std::vector<int> first_, whole_;
  std::vector<std::uint16_t> weights_;
};

class SharpScaler {
 public:
  SharpScaler() = default;
  SharpScaler(int source_w, int source_h, int target_w, int target_h);
  // The scan-out to a w x h picture.
  SharpScaler(int target_w, int target_h) : SharpScaler(Frame::WIDTH, Frame::HEIGHT, target_w, target_h) {}

  int width() const { return columns_.target(); }
  int height() const { return rows_.target(); }
  const ScaleTaps& columns() const { return columns_; }
  const ScaleTaps& rows() const { return rows_; }

  // One source line (source width pixels) to a target line (width() pixels).
  void scale_line(const std::uint32_t* source, std::uint32_t* target);
  // Target row r from the lines it averages, already scaled across: lines[k] is source line
  // rows().first(r) + k, for k < rows().width(). Only the columns from `begin` to `end` (-1:
  // the row's end) are written.
  void blend_row(int r, const std::uint32_t* const* lines, std::uint32_t* target, int begin = 0, int end = -1) const;

  // A whole picture: source lines `source_pitch` pixels apart, target rows `target_pitch` apart.
  void scale(const std::uint32_t* source, std::ptrdiff_t source_pitch, std::uint32_t* target,
             std::ptrdiff_t target_pitch);

 private:
  ScaleTaps columns_, rows_;
  std::vector<std::uint16_t> second_weight_;                 // per target byte, with two taps across
  std::vector<std::uint32_t> first_pixels_, second_pixels_;  // scratch of scale_line
};
