// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "platform/hosts/window/square_wave.h"

namespace {

// Counts rising edges in a second of samples.
int edges_per_second(SquareWave& w, int rate) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(rate));
  w.fill(s.data(), rate);
  int edges = 0;
  for (std::size_t i = 1; i < s.size(); ++i) edges += s[i - 1] < 0 && s[i] > 0;
  return edges;
}

TEST(WindowSpeaker, SquareWaveAtTheToneFrequencyAndSilenceWhenOff) {
  SquareWave w(48000);
  std::vector<std::int16_t> s(480);
  w.fill(s.data(), 480);
  for (std::int16_t v : s) ASSERT_EQ(v, 0);
  for (std::uint32_t hz : {440u, 1000u, 2711u}) {
    w.set_tone(hz);
    const int edges = edges_per_second(w, 48000);
    EXPECT_NEAR(edges, static_cast<int>(hz), 1) << hz;
  }
  w.set_tone(0);
  w.ring_bell();  // the bell sounds on its own for a quarter second
  const int bell = edges_per_second(w, 48000);
  EXPECT_NEAR(bell, SquareWave::BELL_HZ / 4.0, 2);
}

}  // namespace
