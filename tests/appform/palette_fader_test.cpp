// SPDX-License-Identifier: GPL-2.0-or-later
// The palette fader on the headless host: passes, DAC block writes and their pacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "appform/palette_fader.h"
#include "platform/services/console_services.h"
#include "platform/services/video_services.h"
#include "tests/appform/appform_test_support.h"
#include "tests/support/keystroke_printer.h"

namespace {

using namespace appform_test;

// Runs small entry functions that capture, fade out and fade in the palette, and checks the DAC
// writes the host recorded. Each entry calls mark() around the steps of interest, which notes how
// many writes exist so far; the test then uses the marks to count writes and to find them by
// index. FaderRun ties this together and resets the shared globals, so the marks belong to the
// latest run and must be read before another one is made.
constexpr std::uint16_t STEP_MS = 15;
// The expected distance between two block writes: the wait of one step plus the time the write
// itself takes.
constexpr Ticks PASS_TICKS = ms_to_ticks(STEP_MS) + DAC_BLOCK_TICKS;

// Entries take no arguments, so this is how they reach the host. It is set only while a FaderRun
// is being constructed.
HeadlessHost* host_now = nullptr;
std::vector<std::size_t> marks;  // dac_writes.size() at points of an entry
bool key_was_waiting = false;
std::uint8_t key_read = 0;

void mark() { marks.push_back(host_now->dac_writes.size()); }

// Writes made between mark i and mark i+1.
std::size_t writes_between(std::size_t i) { return marks.at(i + 1) - marks.at(i); }

struct FaderRun {
  HeadlessHost host;
  int exit_code = -1;
  // The script runs before the host starts, so it can schedule keys for a later moment of the run.
  explicit FaderRun(void (*entry)(), void (*script)(HeadlessHost&) = nullptr) {
    host_now = &host;
    marks.clear();
    key_was_waiting = false;
    key_read = 0;
    if (script) script(host);
    exit_code = host.run(entry);
    host_now = nullptr;
  }
  // The index counts from the start of the run, not from a mark, so writes after an earlier fade
  // need marks[n] added.
  const DacTable& write(std::size_t i) const { return host.dac_writes.at(i).rgb; }
};

std::uint8_t largest(const DacTable& t) { return *std::max_element(t.begin(), t.end()); }

// The subtraction is done in int and clamped before narrowing: 5 - 7 gives 0, where a byte would
// wrap to 254.
DacTable stepped_down(const DacTable& from, int steps) {
  DacTable out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(std::max(0, from[i] - steps));
  return out;
}

// --- entries

void fade_out_twice() {
  start_console();
  capture_palette();
  mark();
  fade_out(STEP_MS);
  mark();
  fade_out(STEP_MS);
  mark();
}

// A pass lowers each component by 1 and stops it at 0, so the largest one, 63, sets the number of
// passes. Write k shows k + 1 steps, and write 62 is all black.
TEST(PaletteFader, FullFadeOutOfMode3Is63PacedPasses) {
  FaderRun r(fade_out_twice);
  ASSERT_EQ(r.exit_code, 0);
  const DacTable captured = mode3_dac();
  ASSERT_EQ(writes_between(0), 63u);
  for (std::size_t k = 0; k < 63; ++k) {
    ASSERT_EQ(r.write(k), stepped_down(captured, static_cast<int>(k + 1))) << "pass " << k + 1;
    EXPECT_EQ(r.host.dac_writes[k].first, 0);
    EXPECT_EQ(r.host.dac_writes[k].count, 256);
    if (k > 0) {
      EXPECT_EQ(r.host.dac_writes[k].at - r.host.dac_writes[k - 1].at, PASS_TICKS);
    }
  }
  // A fade-out on black still makes its one pass: one write of zeros, one wait.
  ASSERT_EQ(writes_between(1), 1u);
  EXPECT_EQ(largest(r.write(63)), 0);
  // The spacing holds across the two calls as well, so the first fade also waits after its last
  // write.
  EXPECT_EQ(r.host.dac_writes[63].at - r.host.dac_writes[62].at, PASS_TICKS);
}

void fade_in_without_fade_out() {
  start_console();
  capture_palette();
  mark();
  fade_in(STEP_MS);
  mark();
}

// With the picture already at full level, the single pass writes the captured palette, waits, and
// the closing write sends it once more.
TEST(PaletteFader, FadeInWithNothingToDoIsOnePassAndTheCapturedPaletteAgain) {
  FaderRun r(fade_in_without_fade_out);
  ASSERT_EQ(writes_between(0), 2u);
  EXPECT_EQ(r.write(0), mode3_dac());
  EXPECT_EQ(r.write(1), mode3_dac());
  EXPECT_EQ(r.host.dac_writes[1].at - r.host.dac_writes[0].at, PASS_TICKS);
}

void fade_in_with_key_waiting() {
  start_console();
  capture_palette();
  fade_out(STEP_MS);
  // Placed after the fade-out, so the key is already waiting when the fade-in starts.
  host_now->machine().key(keys::ch('x'));
  mark();
  fade_in(STEP_MS);
  mark();
  key_was_waiting = key_pressed();
  key_read = read_key();
}

TEST(PaletteFader, WaitingKeyCutsFadeInAfterOneStepAndStaysWaiting) {
  FaderRun r(fade_in_with_key_waiting);
  ASSERT_EQ(r.exit_code, 0);
  ASSERT_EQ(writes_between(0), 2u);
  const DacTable captured = mode3_dac();
  DacTable one_step;
  // One step up from black raises each component to 1 at most, and a captured 0 stays 0.
  for (std::size_t i = 0; i < one_step.size(); ++i) one_step[i] = std::min<std::uint8_t>(captured[i], 1);
  EXPECT_EQ(r.write(marks[0]), one_step);
  EXPECT_EQ(r.write(marks[0] + 1), captured);
  EXPECT_TRUE(key_was_waiting);
  EXPECT_EQ(key_read, 'x');
}

constexpr int CUT_AFTER = 10;

void fade_in_cut_short_then_fade_out() {
  start_console();
  capture_palette();
  fade_out(STEP_MS);
  mark();
  fade_in(STEP_MS);
  mark();
  // fade_in leaves the key that stopped it in the queue, so it is taken out here before the next
  // fade.
  read_key();
  fade_out(STEP_MS);
  mark();
}

TEST(PaletteFader, FadeOutAfterCutShortFadeInTakesThePartWayLargestComponent) {
  // Both fade-outs of mode 3 take 63 passes; the key arrives during the wait of pass CUT_AFTER
  // of the fade-in.
  FaderRun r(fade_in_cut_short_then_fade_out,
             [](HeadlessHost& h) { h.key(63 * PASS_TICKS + CUT_AFTER * PASS_TICKS - ms_to_ticks(5), keys::ch(' ')); });
  ASSERT_EQ(r.exit_code, 0);
  // Ten steps, then the captured palette written at once.
  ASSERT_EQ(writes_between(0), static_cast<std::size_t>(CUT_AFTER) + 1);
  // The last write before marks[1] is the restored palette, so the one before it is the last real
  // step.
  const DacTable part_way = r.write(marks[1] - 2);
  EXPECT_EQ(largest(part_way), CUT_AFTER);
  EXPECT_EQ(r.write(marks[1] - 1), mode3_dac());
  // The fade-out counts from the part-way level, 10, although the DAC shows the full palette at
  // that moment.
  EXPECT_EQ(writes_between(1), static_cast<std::size_t>(CUT_AFTER));
  // The first step darkens from full brightness to one below the part-way level.
  EXPECT_EQ(r.write(marks[1]), stepped_down(part_way, 1));
}

// A palette of dim and zero components: both fades take its largest component in passes,
// and a captured 0 stays 0 throughout.
constexpr std::uint8_t DIM_LARGEST = 20;

// Every second component of three is 0 and the rest run through i % 21, so the largest value, 20,
// is reached first at i = 20.
void fade_dim_palette() {
  start_console();
  DacTable dim{};
  for (std::size_t i = 0; i < dim.size(); ++i)
    dim[i] = static_cast<std::uint8_t>(i % 3 == 1 ? 0 : i % (DIM_LARGEST + 1));
  write_dac_block(0, 256, dim.data());
  capture_palette();
  mark();
  fade_out(STEP_MS);
  mark();
  fade_in(STEP_MS);
  mark();
}

TEST(PaletteFader, PassesFollowTheLargestComponentAndZerosStayZero) {
  FaderRun r(fade_dim_palette);
  ASSERT_EQ(r.exit_code, 0);
  // Write 0 is the entry's own write_dac_block, made before the first mark, and so holds the
  // palette that was captured.
  const DacTable captured = r.write(0);
  ASSERT_EQ(largest(captured), DIM_LARGEST);
  EXPECT_EQ(writes_between(0), static_cast<std::size_t>(DIM_LARGEST));
  EXPECT_EQ(writes_between(1), DIM_LARGEST + 1u);  // the steps, then the captured palette again
  for (std::size_t w = marks[0]; w < marks[2]; ++w)
    for (std::size_t i = 0; i < captured.size(); ++i) {
      if (captured[i] == 0) {
        ASSERT_EQ(r.write(w)[i], 0) << "write " << w << " component " << i;
      }
      ASSERT_LE(r.write(w)[i], captured[i]);
    }
  // The twentieth step already reaches the captured values, so the closing write repeats them.
  EXPECT_EQ(r.write(marks[2] - 2), captured);
  EXPECT_EQ(r.write(marks[2] - 1), captured);
}

void capture_only() {
  start_console();
  mark();
  capture_palette();
  mark();
}

TEST(PaletteFader, CaptureWritesNothing) {
  FaderRun r(capture_only);
  EXPECT_EQ(writes_between(0), 0u);
}

}  // namespace
