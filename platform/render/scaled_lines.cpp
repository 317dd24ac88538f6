#include "platform/render/scaled_lines.h"

#include <algorithm>
#include <cstring>

void ScaledLines::resize(int width, int height, Format format) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  format_ = format;
  const auto columns = std::size_t(width_);
  x_map_.resize(columns);
  for (std::size_t x = 0; x < columns; ++x) x_map_[x] = x * std::size_t(Frame::WIDTH) / columns;
  slots_.assign(LINES * columns, 0u);
  for (std::size_t y = 0; y < LINES; ++y) slot_of_[y] = next_slot_[y] = y;
  stamp_.fill(0);
  copied_.fill(0);
  holds_picture_ = false;
}

void ScaledLines::keep(int y, int from) {
  next_slot_[std::size_t(y)] = slot_of_[std::size_t(from)];
  drawn_[std::size_t(y)] = false;
}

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
  }
  slot_of_ = next_slot_;
  holds_picture_ = true;
}

void ScaledLines::scale(const std::uint32_t* source, std::uint32_t* out) const {
  const std::size_t* map = x_map_.data();
  const auto columns = std::size_t(width_);
  if (format_ == Format{}) {
    for (std::size_t x = 0; x < columns; ++x) out[x] = source[map[x]];
    return;
  }
  for (std::size_t x = 0; x < columns; ++x) {
    const std::uint32_t p = source[map[x]];
    out[x] = (p >> 16 & 0xFF) << format_.r_shift | (p >> 8 & 0xFF) << format_.g_shift | (p & 0xFF) << format_.b_shift;
  }
}

void ScaledLines::copy_to(std::uint32_t* pixels, std::ptrdiff_t pitch, bool all) {
  if (width_ == 0 || height_ == 0) return;
  std::array<bool, LINES> changed{};
  for (std::size_t y = 0; y < LINES; ++y) {
    const std::uint64_t stamp = stamp_[slot_of_[y]];
    changed[y] = all || copied_[y] != stamp;
    copied_[y] = stamp;
  }
  const auto rows = std::size_t(height_);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t y = r * LINES / rows;
    if (changed[y])
      std::memcpy(pixels + static_cast<std::ptrdiff_t>(r) * pitch, slot(slot_of_[y]), std::size_t(width_) * sizeof(std::uint32_t));
  }
}
