#include "platform/render/scaled_lines.h"

#include <algorithm>
#include <cstring>

void ScaledLines::resize(int width, int height, Format format) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  format_ = format;
  scaler_ = SharpScaler(width_, height_);
  const auto columns = std::size_t(width_);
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

const std::vector<ScaledLines::Rows>& ScaledLines::copy_to(std::uint32_t* pixels, std::ptrdiff_t pitch, bool all) {
  written_.clear();
  if (width_ == 0 || height_ == 0) return written_;
  std::array<bool, LINES> changed{};
  for (std::size_t y = 0; y < LINES; ++y) {
    const std::uint64_t stamp = stamp_[slot_of_[y]];
    changed[y] = all || copied_[y] != stamp;
    copied_[y] = stamp;
  }
  const ScaleTaps& rows = scaler_.rows();
  const auto taps = std::size_t(rows.width());
  std::array<const std::uint32_t*, LINES> lines{};
  for (int r = 0; r < height_; ++r) {
    const auto first = std::size_t(rows.first(r));
    const std::uint16_t* w = rows.weights(r);
    bool any = false;
    for (std::size_t k = 0; k < taps; ++k) {
      any |= w[k] != 0 && changed[first + k];
      lines[k] = slot(slot_of_[first + k]);
    }
    if (!any) continue;
    scaler_.blend_row(r, lines.data(), pixels + static_cast<std::ptrdiff_t>(r) * pitch);
    if (!written_.empty() && written_.back().first + written_.back().count == r) ++written_.back().count;
    else written_.push_back({r, 1});
  }
  return written_;
}
