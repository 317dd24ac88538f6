// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <functional>

#include "platform/services/console_services.h"
#include "platform/services/video_services.h"
#include "platform/hosts/headless/headless_host.h"
#include "tests/support/keystroke_printer.h"

namespace {

std::function<void()> g_body;
void body_entry() {
  start_console();
  g_body();
}

Ticks now() { return Machine::current().now(); }

}  // namespace

TEST(KeyboardPoll, LoopThatOnlyPollsSeesAKeyABreakAndFrames) {
  // A key at 10 ms and one at 3 s: seen within one call of their arrival, in few polls.
  HeadlessHost host;
  host.key(ms_to_ticks(10), keys::ch('a'));
  host.key(ms_to_ticks(3000), keys::ch('b'));
  std::vector<Ticks> seen;
  std::vector<std::uint8_t> got;
  long polls = 0;
  g_body = [&] {
    for (int i = 0; i < 2; ++i) {
      while (!key_pressed()) ++polls;
      seen.push_back(now());
      got.push_back(read_key());
    }
  };
  ASSERT_EQ(host.run(body_entry), 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{'a', 'b'}));
  EXPECT_GE(seen[0], ms_to_ticks(10));
  EXPECT_LE(seen[0], ms_to_ticks(10) + KEYBOARD_CALL_TICKS);
  EXPECT_GE(seen[1], ms_to_ticks(3000));
  EXPECT_LE(seen[1], ms_to_ticks(3000) + KEYBOARD_CALL_TICKS);
  // A couple of polls a frame, not one per microsecond.
  EXPECT_LT(polls, 3 * (ms_to_ticks(3000) / TICKS_PER_FRAME + 2));
  // Every frame on the way reached the host, which is where a real-time host reads its input.
  ASSERT_FALSE(host.frames.empty());
  EXPECT_EQ(host.frames.size(), static_cast<std::size_t>(seen[1] / TICKS_PER_FRAME + 1));
  for (std::size_t i = 0; i < host.frames.size(); ++i)
    EXPECT_EQ(host.frames[i].at, static_cast<Ticks>(i) * TICKS_PER_FRAME) << i;

  // A break ends such a loop as it ends a key read.
  HeadlessHost broken;
  broken.break_at(ms_to_ticks(10));
  Ticks broke_at = 0;
  g_body = [&] {
    while (!key_pressed()) {
    }
    broke_at = now();
    read_key();
  };
  EXPECT_EQ(broken.run(body_entry), 255);
  EXPECT_EQ(broken.standard_output_text, "^C\r\n");
  EXPECT_LE(broke_at, ms_to_ticks(10) + KEYBOARD_CALL_TICKS);

  // With nothing to come, the loop still ends at the host's time limit instead of hanging.
  HeadlessHost idle({}, {.record_frames = false, .record_ports = false, .time_limit = ms_to_ticks(2000)});
  g_body = [] {
    while (!key_pressed()) {
    }
  };
  EXPECT_EQ(idle.run(body_entry), -1);
  EXPECT_TRUE(idle.timed_out);
}

TEST(KeyboardPoll, WhatACallCosts) {
  // Emulated time each sequence takes from a fresh start; only a check straight after another
  // empty one jumps, to just before the next frame.
  struct Case {
    const char* what;
    std::function<void()> calls;
    Ticks elapsed;
  } cases[] =
      {
          {"one empty check", [] { key_pressed(); }, KEYBOARD_CALL_TICKS},
          {"checks with a port access between",
           [] {
    key_pressed();
    port_read(0x61);
    key_pressed();
           },
           2 * KEYBOARD_CALL_TICKS + PORT_ACCESS_TICKS},
          {"two empty checks in a row",
           [] {
    key_pressed();
    key_pressed();
           },
           TICKS_PER_FRAME - KEYBOARD_CALL_TICKS},
    // The third reaches the frame, finds nothing there either and goes on to the next.
      {"three in a row",
       [] {
    key_pressed();
    key_pressed();
    key_pressed();
       },
       2 * TICKS_PER_FRAME - KEYBOARD_CALL_TICKS},
      {"a waiting key costs nothing",
       [] {
    Machine::current().key(keys::ch('x'));
    key_pressed();
    key_pressed();
    read_key();
       },
       0},
      };
  for (const auto& c : cases) {
    HeadlessHost host;
    Ticks elapsed = -1;
    g_body = [&] {
      const Ticks start = now();
      c.calls();
      elapsed = now() - start;
    };
    ASSERT_EQ(host.run(body_entry), 0) << c.what;
    EXPECT_EQ(elapsed, c.elapsed) << c.what;
  }
}

TEST(KeyboardPoll, ReadKeyAfterAnEmptyCheckStillGetsTheScriptedKeyOnTime) {
  HeadlessHost host;
  host.key(ms_to_ticks(500), keys::ch('q'));
  Ticks at = 0;
  std::uint8_t k = 0;
  g_body = [&] {
    key_pressed();
    key_pressed();
    k = read_key();
    at = now();
  };
  ASSERT_EQ(host.run(body_entry), 0);
  EXPECT_EQ(k, 'q');
  EXPECT_EQ(at, ms_to_ticks(500));
}
