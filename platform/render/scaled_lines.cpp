#include "platform/render/scaled_lines.h"

#include <algorithm>
#include <cstring>

void ScaledLines::resize(int width, int height, Format format) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  format_ = format;
  x_map_.resize(std::size_t(width_));
  for (int x = 0; x < width_; ++x) x_map_[x] = int(std::int64_t(x) * Frame::WIDTH / width_);
  slots_.assign(std::size_t(LINES) * std::size_t(width_), 0u);
  for (int y = 0; y < LINES; ++y) slot_of_[y] = next_slot_[y] = y;
  stamp_.fill(0);
  copied_.fill(0);
  holds_picture_ = false;
}

void ScaledLines::keep(int y, int from) {
  next_slot_[y] = slot_of_[from];
  drawn_[y] = false;
}

std::uint32_t* ScaledLines::draw(int y) {
  drawn_[y] = true;
  return unscaled_.line(y);
}

// The lines drawn anew go into the slots no kept line uses any more.
void ScaledLines::done() {
  std::array<bool, LINES> used{};
  for (int y = 0; y < LINES; ++y)
    if (!drawn_[y]) used[next_slot_[y]] = true;
  int spare = 0;
  for (int y = 0; y < LINES; ++y) {
    if (!drawn_[y]) continue;
    while (used[spare]) ++spare;
    used[spare] = true;
    next_slot_[y] = spare;
    scale(unscaled_.line(y), slot(spare));
    stamp_[spare] = next_stamp_++;
  }
  slot_of_ = next_slot_;
  holds_picture_ = true;
}

void ScaledLines::scale(const std::uint32_t* source, std::uint32_t* out) const {
  const int* map = x_map_.data();
  if (format_ == Format{}) {
    for (int x = 0; x < width_; ++x) out[x] = source[map[x]];
    return;
  }
  for (int x = 0; x < width_; ++x) {
    const std::uint32_t p = source[map[x]];
    out[x] = (p >> 16 & 0xFF) << format_.r_shift | (p >> 8 & 0xFF) << format_.g_shift | (p & 0xFF) << format_.b_shift;
  }
}

void ScaledLines::copy_to(std::uint32_t* pixels, std::ptrdiff_t pitch, bool all) {
  if (width_ == 0 || height_ == 0) return;
  std::array<bool, LINES> changed{};
  for (int y = 0; y < LINES; ++y) {
    const std::uint64_t stamp = stamp_[slot_of_[y]];
    changed[y] = all || copied_[y] != stamp;
    copied_[y] = stamp;
  }
  for (int r = 0; r < height_; ++r) {
    const int y = int(std::int64_t(r) * LINES / height_);
    if (changed[y])
      std::memcpy(pixels + r * pitch, slot(slot_of_[y]), std::size_t(width_) * sizeof(std::uint32_t));
  }
}
