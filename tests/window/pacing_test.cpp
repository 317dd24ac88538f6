/*
 * Tests the window host's frame pacing and speaker tone with numbers alone. Pacer takes the real
 * time as an argument, so the test steps through a stall without sleeping; SquareWave fills a
 * plain sample buffer, in which rising edges are counted to find the frequency.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/hosts/window/pacing.h"
#include "platform/hosts/window/square_wave.h"

namespace {

TEST(WindowPacing, SleepsWhenAheadRunsWhenBehindAndResyncsAfterAStall) {
  const std::int64_t t0 = 5'000'000'000;
  Pacer p(0, t0);
  EXPECT_EQ(p.real_at(TICKS_PER_FRAME), t0 + Pacer::FRAME_NS);
  EXPECT_EQ(p.due_at(t0 + 1'000'000'000), DOT_CLOCK_HZ);
  EXPECT_EQ(p.action(TICKS_PER_FRAME, t0), Pacer::Action::sleep);
  EXPECT_EQ(p.action(TICKS_PER_FRAME, t0 + Pacer::FRAME_NS + 5'000'000), Pacer::Action::run);
  EXPECT_FALSE(p.late(TICKS_PER_FRAME, t0 + Pacer::FRAME_NS + 5'000'000));
  EXPECT_TRUE(p.late(TICKS_PER_FRAME, t0 + 3 * Pacer::FRAME_NS));
  EXPECT_EQ(p.action(TICKS_PER_FRAME, t0 + 2'000'000'000), Pacer::Action::resync);
  // Ties tick TICKS_PER_FRAME to the new real time, dropping the time lost in the stall: the
  // second frame is then due one frame later, not at once.
  p.resync(TICKS_PER_FRAME, t0 + 2'000'000'000);
  EXPECT_EQ(p.action(2 * TICKS_PER_FRAME, t0 + 2'000'000'000), Pacer::Action::sleep);
  EXPECT_EQ(p.real_at(2 * TICKS_PER_FRAME), t0 + 2'000'000'000 + Pacer::FRAME_NS);
}

// Counts rising edges in a second of samples.
int edges_per_second(SquareWave& w, int rate) {
  // One second of samples, so the edge count is the frequency in hertz.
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
  // Only a quarter of the second has sound, so BELL_HZ / 4 edges are expected.
  EXPECT_NEAR(bell, SquareWave::BELL_HZ / 4, 2);
}

}  // namespace
