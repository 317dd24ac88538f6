// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Frames as PNG pictures and animated PNGs (APNG), for recordings and the README.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/timing.h"
#include "platform/render/render.h"

// Writes `frame` as an 8-bit RGB PNG; false when the file cannot be written.
bool write_png(const std::string& path, const Frame& frame);

// Builds an animated PNG frame by frame. Each frame is stored as the rectangle that changed
// since the previous one, compressed at once, so a long recording stays small in memory.
class ApngWriter {
 public:
  // `frame` is shown from emulated time `at` until the next frame's time (or the end).
  void add(const Frame& frame, Ticks at);
  // Writes the animation, the last frame lasting until `end`; false on an I/O error or when
  // no frame was added.
  bool write(const std::string& path, Ticks end) const;

  std::size_t frames() const { return stored_.size(); }

 private:
  struct Stored {
    int x, y, w, h;
    Ticks at;
    std::vector<std::uint8_t> data;  // zlib stream of the filtered rectangle
  };
  std::vector<Stored> stored_;
  Frame previous_;
};
