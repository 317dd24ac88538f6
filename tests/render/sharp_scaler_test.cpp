// SPDX-License-Identifier: GPL-2.0-or-later
// The sharp scaler on fixtures of single-pixel stripes: every source pixel keeps its share of
// the picture's area, and blends at most one target pixel at each of its edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/render/sharp_scaler.h"

namespace {

// Every other source pixel across (or down) is lit, in red, green and blue by turns; the
// pixels between are black. Neighbouring lit pixels never share a lane, so in the scaled
// picture each lane's runs of light are one source pixel each.
Frame stripes(bool across) {
  Frame f;
  for (int y = 0; y < Frame::HEIGHT; ++y) {
    for (int x = 0; x < Frame::WIDTH; ++x) {
      const int i = across ? x : y;
      f.pixels[std::size_t(y) * Frame::WIDTH + std::size_t(x)] = i % 2 ? 0u : 0xFFu << (8 * (i / 2 % 3));
    }
  }
  return f;
}

std::vector<std::uint32_t> scaled(const Frame& f, int w, int h) {
  std::vector<std::uint32_t> out(std::size_t(w) * std::size_t(h));
  SharpScaler(w, h).scale(f.pixels.data(), Frame::WIDTH, out.data(), w);
  return out;
}

struct Stroke {
  int length = 0, energy = 0, solid = 0;
  bool inside_solid = true;  // every pixel but the first and the last at full light
};

// The runs of light along a line of one lane's samples.
std::vector<Stroke> strokes(const std::vector<int>& line) {
  std::vector<Stroke> out;
  bool in = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == 0) {
      in = false;
      continue;
    }
    if (!in) out.push_back({});
    in = true;
    Stroke& r = out.back();
    if (r.length >= 2 && line[i - 1] != 255) r.inside_solid = false;
    ++r.length;
    r.energy += line[i];
    r.solid += line[i] == 255;
  }
  return out;
}

// Default window (960x720: 4/3 across, 1.8 down), non-integer sizes, and whole factors.
TEST(SharpScaler, EverySourcePixelCoversTheSameAreaWithAtMostOnePixelOfBlendPerEdge) {
  const std::vector<std::pair<int, int>> sizes = {{960, 720}, {1000, 750}, {1280, 960}, {1440, 800}, {727, 401}};
  for (const auto& [w, h] : sizes) {
    for (bool across : {true, false}) {
      const std::string name = std::to_string(w) + "x" + std::to_string(h) + (across ? " across" : " down");
      const int source = across ? Frame::WIDTH : Frame::HEIGHT, target = across ? w : h;
      const double share = 255.0 * target / source;
      const auto out = scaled(stripes(across), w, h);
      for (int lane = 0; lane < 3; ++lane) {
        // One line through the picture, at a few places.
        for (int at : {0, (across ? h : w) / 3, (across ? h : w) - 1}) {
          std::vector<int> line(static_cast<std::size_t>(target));
          for (int i = 0; i < target; ++i) {
            const std::size_t px = across ? std::size_t(at) * std::size_t(w) + std::size_t(i)
                                          : std::size_t(i) * std::size_t(w) + std::size_t(at);
            line[std::size_t(i)] = int(out[px] >> (8 * lane) & 0xFF);
            ASSERT_EQ(out[px] >> 24, 0u) << name;
          }
          const auto found = strokes(line);
          int lit = 0;
          for (int i = 0; i < source; i += 2) lit += i / 2 % 3 == lane;
          ASSERT_EQ(int(found.size()), lit) << name << ", lane " << lane;
          for (std::size_t k = 0; k < found.size(); ++k) {
            const Stroke& r = found[k];
            EXPECT_LE(std::abs(r.energy - share), 2.0) << name << ", lane " << lane << ", stripe " << k;
            EXPECT_TRUE(r.inside_solid) << name << ", lane " << lane << ", stripe " << k;
            // Solid for its whole part, blended only at its two edges.
            EXPECT_GE(r.solid, int(target / source) - 1) << name << ", stripe " << k;
            EXPECT_LE(r.length, int(std::ceil(double(target) / source)) + 1) << name << ", stripe " << k;
            if (target % source == 0) {
              EXPECT_EQ(r.length, target / source) << name << ", stripe " << k;
              EXPECT_EQ(r.solid, r.length) << name << ", stripe " << k;
            }
          }
        }
      }
    }
  }
}

// Weights sum to one everywhere, also where a target pixel averages several source pixels.
TEST(SharpScaler, AFlatPictureStaysFlatAtEverySize) {
  Frame f;
  std::fill(f.pixels.begin(), f.pixels.end(), 0xFFA5C3E7u);
  for (const auto& [w, h] :
       std::vector<std::pair<int, int>>{{960, 720}, {533, 400}, {200, 150}, {1601, 1201}, {1, 1}}) {
    const auto out = scaled(f, w, h);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0xFFA5C3E7u) << w << "x" << h << " at " << i;
  }
}

// Smaller than the source, each target pixel is the area average of what lies under it.
TEST(SharpScaler, ShrinkingAveragesTheAreaUnderEachPixel) {
  Frame f;
  for (int y = 0; y < Frame::HEIGHT; ++y)
    for (int x = 0; x < Frame::WIDTH; ++x)
      f.pixels[std::size_t(y) * Frame::WIDTH + std::size_t(x)] = x % 2 ? 0xC8u : 0u;
  // 720 -> 360 across: every target pixel is half a lit pixel; 400 -> 400 down: untouched.
  const auto half = scaled(f, 360, 400);
  for (std::uint32_t p : half) ASSERT_EQ(p, 0x64u);
  // 720 -> 240: three source pixels each, alternately one and two of them lit.
  const auto third = scaled(f, 240, 400);
  for (int x = 0; x < 240; ++x) ASSERT_EQ(third[std::size_t(x)], x % 2 ? 0x85u : 0x43u) << x;
}

TEST(SharpScaler, PictureFitsAt4To3Centred) {
  const struct {
    int w, h;
    PictureRect want;
  } cases[] = {
      {960, 720, {0, 0, 960, 720}},       {720, 400, {93, 0, 533, 400}}, {1280, 1024, {0, 32, 1280, 960}},
      {1920, 1080, {240, 0, 1440, 1080}}, {0, 0, {0, 0, 0, 0}},          {3, 1000, {0, 499, 3, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_4_3(c.w, c.h), c.want) << c.w << "x" << c.h;
}

}  // namespace
