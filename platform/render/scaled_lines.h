#pragma once
// The scan-out scaled by nearest neighbour to a window's picture, kept line by line: a line the
// FrameRenderer keeps stays scaled (moving it only relabels it), so a smooth scroll scales only
// the lines that come into view, and only rows whose line changed are copied to the window.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/render/render.h"

class ScaledLines final : public LineStore {
 public:
  // Where red, green and blue sit in the window's 32-bit pixels.
  struct Format {
    int r_shift = 16, g_shift = 8, b_shift = 0;
    bool operator==(const Format&) const = default;
  };

  // A width x height picture; forgets every line, so the next render draws them all.
  void resize(int width, int height, Format format);
  int width() const { return width_; }
  int height() const { return height_; }

  bool holds_picture() const override { return holds_picture_; }
  void keep(int y, int from) override;
  std::uint32_t* draw(int y) override;
  void done() override;

  // Copies into `pixels` (row r at pixels + r * pitch pixels) the rows whose line changed since
  // the previous copy, or every row when `all` (the target is new or was overwritten).
  void copy_to(std::uint32_t* pixels, std::ptrdiff_t pitch, bool all);

 private:
  static constexpr std::size_t LINES = Frame::HEIGHT;
  void scale(const std::uint32_t* source, std::uint32_t* out) const;
  std::uint32_t* slot(std::size_t index) { return slots_.data() + index * std::size_t(width_); }

  int width_ = 0, height_ = 0;
  Format format_;
  bool holds_picture_ = false;
  std::vector<std::size_t> x_map_;       // source pixel of each column
  std::vector<std::uint32_t> slots_;     // LINES scaled lines, in no particular order
  std::array<std::size_t, LINES> slot_of_{};    // the slot each line of the picture is in
  std::array<std::size_t, LINES> next_slot_{};  // the same for the picture being placed
  std::array<bool, LINES> drawn_{};      // drawn anew in the picture being placed
  std::array<std::uint64_t, LINES> stamp_{};   // per slot: which scaling it holds
  std::array<std::uint64_t, LINES> copied_{};  // per line: the stamp last copied to the target
  std::uint64_t next_stamp_ = 1;
  Frame unscaled_;                       // lines drawn anew, until done() scales them
};
