// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/render/sharp_scaler.h"

#include <algorithm>
#include <cstring>

PictureRect fit_4_3(int window_w, int window_h) {
  PictureRect r{0, 0, std::max(0, window_w), std::max(0, window_h)};
  if (std::int64_t(r.w) * 3 > std::int64_t(r.h) * 4) r.w = int(std::int64_t(r.h) * 4 / 3);
  else r.h = int(std::int64_t(r.w) * 3 / 4);
  r.x = (std::max(0, window_w) - r.w) / 2;
  r.y = (std::max(0, window_h) - r.h) / 2;
  return r;
}

// On an axis of source * target units, source pixel i spans [i * target, (i + 1) * target) and
// target pixel t spans [t * source, (t + 1) * source). A target pixel's weights are its overlaps
// with the source pixels, rounded cumulatively so that they sum to exactly WEIGHT_ONE.
ScaleTaps::ScaleTaps(int source, int target) : source_(std::max(1, source)), target_(std::max(0, target)) {
  const std::int64_t s = source_, n = target_;
  width_ = 1;
  for (std::int64_t t = 0; t < n; ++t) {
    const std::int64_t begin = t * s / n, last = ((t + 1) * s - 1) / n;
    width_ = std::max(width_, int(last - begin + 1));
  }
  first_.resize(std::size_t(target_));
  whole_.assign(std::size_t(target_), -1);
  weights_.assign(std::size_t(target_) * std::size_t(width_), 0);
  for (std::int64_t t = 0; t < n; ++t) {
    const std::int64_t lo = t * s, hi = (t + 1) * s;
    const std::int64_t begin = lo / n, last = (hi - 1) / n;
    // Keep all taps inside the source line: start earlier where the pixel is near its end.
    const std::int64_t first = std::min<std::int64_t>(begin, s - width_);
    first_[std::size_t(t)] = int(first);
    std::uint16_t* w = weights_.data() + std::size_t(t) * std::size_t(width_);
    std::int64_t covered = 0, given = 0;
    for (std::int64_t i = begin; i <= last; ++i) {
      covered += std::min(hi, (i + 1) * n) - std::max(lo, i * n);
      const std::int64_t upto = (covered * WEIGHT_ONE + s / 2) / s;
      w[i - first] = static_cast<std::uint16_t>(upto - given);
      given = upto;
      if (w[i - first] == WEIGHT_ONE) whole_[std::size_t(t)] = int(i);
    }
  }
}

namespace {

// The weighted sum of pixels, lane by lane: two lanes at a time in 16-bit halves, which hold
// 255 * WEIGHT_ONE plus the rounding.
inline std::uint32_t blend(const std::uint32_t* const* px, std::ptrdiff_t at, const std::uint16_t* w, int n) {
  std::uint32_t lo = 0x00800080u, hi = 0x00800080u;
  for (int k = 0; k < n; ++k) {
    const std::uint32_t p = px[k][at];
    lo += (p & 0x00FF00FFu) * w[k];
    hi += (p >> 8 & 0x00FF00FFu) * w[k];
  }
  return (lo >> 8 & 0x00FF00FFu) | (hi & 0xFF00FF00u);
}

}  // namespace

SharpScaler::SharpScaler(int source_w, int source_h, int target_w, int target_h)
    : columns_(source_w, target_w), rows_(source_h, target_h) {
  if (columns_.width() != 2) return;
  // Two taps across: the weight of the second tap for each byte, so that the blend runs over
  // bytes in vector registers.
  second_weight_.resize(std::size_t(columns_.target()) * 4);
  for (int x = 0; x < columns_.target(); ++x)
    for (int b = 0; b < 4; ++b) second_weight_[std::size_t(x) * 4 + std::size_t(b)] = columns_.weights(x)[1];
  first_pixels_.resize(std::size_t(columns_.target()));
  second_pixels_.resize(std::size_t(columns_.target()));
}

namespace {

// target = (a * (ONE - w) + b * w) / ONE, byte by byte, rounded; in 16 bits, which hold it.
inline void blend_bytes(const std::uint8_t* a, const std::uint8_t* b, const std::uint16_t* w, std::uint8_t* target,
                        std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto wb = w[i], wa = static_cast<std::uint16_t>(ScaleTaps::WEIGHT_ONE - wb);
    target[i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(a[i] * wa + b[i] * wb + 128) >> 8);
  }
}

// The bulk of a scroll at a fractional scale: wider vectors where the processor has them.
#if defined(__x86_64__) && defined(__linux__)
#define WIDER_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define WIDER_VECTORS
#endif
WIDER_VECTORS void blend_bytes(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t wb, std::uint8_t* target,
                               std::size_t n) {
  const auto wa = static_cast<std::uint16_t>(ScaleTaps::WEIGHT_ONE - wb);
  for (std::size_t i = 0; i < n; ++i)
    target[i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(a[i] * wa + b[i] * wb + 128) >> 8);
}

}  // namespace

void SharpScaler::scale_line(const std::uint32_t* source, std::uint32_t* target) {
  const int n = columns_.target(), taps = columns_.width();
  if (taps == 1) {
    for (int x = 0; x < n; ++x) target[x] = source[columns_.first(x)];
    return;
  }
  if (taps == 2) {
    for (int x = 0; x < n; ++x) {
      const std::uint32_t* p = source + columns_.first(x);
      first_pixels_[std::size_t(x)] = p[0];
      second_pixels_[std::size_t(x)] = p[1];
    }
    blend_bytes(reinterpret_cast<const std::uint8_t*>(first_pixels_.data()),
                reinterpret_cast<const std::uint8_t*>(second_pixels_.data()), second_weight_.data(),
                reinterpret_cast<std::uint8_t*>(target), std::size_t(n) * 4);
    return;
  }
  for (int x = 0; x < n; ++x) {
    const std::uint32_t* p = source + columns_.first(x);
    const std::uint16_t* w = columns_.weights(x);
    std::uint32_t lo = 0x00800080u, hi = 0x00800080u;
    for (int k = 0; k < taps; ++k) {
      lo += (p[k] & 0x00FF00FFu) * w[k];
      hi += (p[k] >> 8 & 0x00FF00FFu) * w[k];
    }
    target[x] = (lo >> 8 & 0x00FF00FFu) | (hi & 0xFF00FF00u);
  }
}

void SharpScaler::blend_row(int r, const std::uint32_t* const* lines, std::uint32_t* target, int begin, int end) const {
  if (end < 0) end = columns_.target();
  if (begin >= end) return;
  const auto n = std::size_t(end - begin);
  target += begin;
  if (const int whole = rows_.whole(r); whole >= 0) {
    std::memcpy(target, lines[whole - rows_.first(r)] + begin, n * sizeof(std::uint32_t));
    return;
  }
  const std::uint16_t* w = rows_.weights(r);
  if (rows_.width() == 2) {
    blend_bytes(reinterpret_cast<const std::uint8_t*>(lines[0] + begin),
                reinterpret_cast<const std::uint8_t*>(lines[1] + begin), w[1], reinterpret_cast<std::uint8_t*>(target),
                n * 4);
    return;
  }
  for (int x = begin; x < end; ++x) target[x - begin] = blend(lines, x, w, rows_.width());
}

void SharpScaler::scale(const std::uint32_t* source, std::ptrdiff_t source_pitch, std::uint32_t* target,
                        std::ptrdiff_t target_pitch) {
  const int w = width();
  std::vector<std::uint32_t> across(std::size_t(rows_.source()) * std::size_t(w));
  for (int y = 0; y < rows_.source(); ++y)
    scale_line(source + y * source_pitch, across.data() + std::size_t(y) * std::size_t(w));
  std::vector<const std::uint32_t*> lines(std::size_t(rows_.width()));
  for (int r = 0; r < height(); ++r) {
    for (int k = 0; k < rows_.width(); ++k)
      lines[std::size_t(k)] = across.data() + std::size_t(rows_.first(r) + k) * std::size_t(w);
    blend_row(r, lines.data(), target + r * target_pitch);
  }
}
