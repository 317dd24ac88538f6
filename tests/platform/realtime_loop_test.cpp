// SPDX-License-Identifier: GPL-2.0-or-later
// The waiting loop every real-time host shares, driven by a fake event source on a fake real
// clock: when it wakes, when a frame is shown, how keys reach the BIOS buffer, what a close
// does in every kind of state, and the last screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pc/palette.h"
#include "platform/machine/machine.h"
#include "platform/services/console_services.h"
#include "platform/services/video_services.h"
#include "platform/hosts/common/realtime_loop.h"

namespace {

constexpr std::int64_t MS = 1'000'000;

// Real time is a number the test moves: only a sleep moves it, to its deadline or to the next
// scheduled event, whichever comes first.
class FakeSource final : public EventSource {
 public:
  enum class Kind { key, break_key, close, stall };  // stall: real time jumps a second
  struct Event {
    std::int64_t at_ns;
    Kind kind;
    Keystroke key{};
  };

  void schedule(std::int64_t at_ns, Kind kind, Keystroke key = {}) {
    events_.push_back({at_ns, kind, key});
    std::stable_sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) { return a.at_ns < b.at_ns; });
  }
  void paste(std::int64_t at_ns, const std::string& text) {
    for (char c : text) schedule(at_ns, Kind::key, Keystroke{static_cast<std::uint8_t>(c), 0x1E});
  }

  std::int64_t now_ns() override { return now_; }
  void take(RealtimeLoop& loop, Machine& m) override {
    while (!events_.empty() && events_.front().at_ns <= now_) {
      const Event e = events_.front();
      events_.erase(events_.begin());
      taken_at_.push_back(now_);
      if (e.kind == Kind::key) loop.key(e.key);
      if (e.kind == Kind::break_key) loop.break_key(m);
      if (e.kind == Kind::close) loop.close(m);
      if (e.kind == Kind::stall) now_ += 1000 * MS;
    }
  }
  void sleep_until(std::int64_t deadline_ns) override {
    ++sleeps_;
    const std::int64_t next = events_.empty() ? RealtimeLoop::FOREVER : events_.front().at_ns;
    const std::int64_t wake = std::min(deadline_ns, next);
    // A sleep with nothing to wake it would hang a real host.
    if (wake == RealtimeLoop::FOREVER) throw std::logic_error("asleep for ever");
    if (!events_.empty() && events_.front().at_ns <= now_) return;  // one waits: no sleep
    now_ = std::max(now_, wake);
  }

  std::int64_t now_ = 0;
  int sleeps_ = 0;
  std::vector<std::int64_t> taken_at_;

 private:
  std::vector<Event> events_;
};

// Counts a picture as new when text memory changed, as a host that shows whole cells does.
class FakePresenter final : public FramePresenter {
 public:
  explicit FakePresenter(FakeSource& clock) : clock_(clock) {}
  struct Shown {
    std::int64_t real_ns;
    std::int64_t lateness_ns;
  };

  bool prepare(Machine&, const DisplayState& d, std::int64_t) override {
    if (have_ && d.text == shown_.text && d.cursor_location == shown_.cursor_location) return false;
    shown_ = d;
    have_ = true;
    return true;
  }
  void show(Machine&, std::int64_t lateness_ns) override { shows.push_back({clock_.now_, lateness_ns}); }
  void show_final(Machine&, const DisplayState& d) override {
    final_text = std::string(reinterpret_cast<const char*>(d.text->data()), 160);
    final_at = {clock_.now_, 0};
  }
  Ticks next_change(const Machine& m) const override {
    return have_ ? next_blink_change(m.frame_number(), m.next_frame_start(), shown_) : 0;
  }

  std::vector<Shown> shows;
  std::string final_text;
  Shown final_at{-1, -1};

 private:
  FakeSource& clock_;
  DisplayState shown_;
  bool have_ = false;
};

class LoopHost final : public Host {
 public:
  explicit LoopHost(RealtimeLoop& loop) : loop_(loop) {}
  void frame(Machine& m, const DisplayState& d) override { loop_.frame(m, d); }
  void wait_input(Machine& m) override { loop_.wait_input(m); }
  void bell(Machine&) override { ++bells; }
  void standard_output(Machine&, std::string_view) override {}
  int bells = 0;

 private:
  RealtimeLoop& loop_;
};

// What the loop tells a measurement.
struct CountingObserver final : RunObserver {
  void started(Machine&) override { ++starts; }
  void frame(Machine&) override { ++frames; }
  void waiting_for_key(Machine&) override { ++waits; }
  void resynced(Machine&) override { ++resyncs; }
  int starts = 0, frames = 0, waits = 0, resyncs = 0;
};

struct LoopRun {
  FakeSource source;
  FakePresenter presenter{source};
  CountingObserver observer;
  RealtimeLoop loop{source, presenter, observer};
  LoopHost host{loop};
  int code = -1;
  std::int64_t ended_ns = -1;

  std::uint64_t frames_run = 0;

  void run(void (*entry)()) {
    Machine m(host);
    loop.start(m);
    code = m.run(entry);
    ended_ns = source.now_;
    frames_run = m.frame_number();
    loop.finish(m);
  }
};

void next_frame() {
  Machine& m = Machine::current();
  m.advance_to(m.next_frame_start() + 1);
}

// A bounce as a terminal sees it: a scan line every frame, a new row on the screen every 16.
std::vector<std::string> g_keys_seen;
void bounces_until_a_key() {
  start_console();
  for (int frame = 0; !key_pressed(); ++frame) {
    port_write(0x3D4, 0x08);
    port_write(0x3D5, static_cast<std::uint8_t>(frame % 16));
    if (frame % 16 == 15) text_video_memory()[0] = static_cast<std::uint8_t>('A' + frame / 16 % 26);
    next_frame();
  }
  g_keys_seen.push_back(std::string(1, static_cast<char>(read_key())));
}

TEST(RealtimeLoop, ABounceWakesOnlyForTheChangesItShowsEachShownOnTime) {
  LoopRun r;
  r.source.schedule(3000 * MS, FakeSource::Kind::key, {'x', 0x2D});
  r.run(bounces_until_a_key);
  EXPECT_EQ(r.code, 0);
  // About 4.4 changes a second show; nothing else wakes the loop.
  EXPECT_LE(r.source.sleeps_, 3 * 70 / 16 + 3);
  ASSERT_GE(r.presenter.shows.size(), 3 * 70 / 16u);
  for (const auto& s : r.presenter.shows) {
    EXPECT_GE(s.lateness_ns, 0) << "shown early at " << s.real_ns;
    EXPECT_LE(s.lateness_ns, FRAME_NS) << "shown late at " << s.real_ns;
  }
}

TEST(RealtimeLoop, AKeyWhileTheProgramRanAheadIsTakenAndShownAtOnce) {
  for (std::int64_t at : {1000 * MS, 1105 * MS, 1222 * MS}) {
    LoopRun r;
    g_keys_seen.clear();
    r.source.schedule(at, FakeSource::Kind::key, {'k', 0x25});
    r.run(bounces_until_a_key);
    ASSERT_EQ(g_keys_seen, std::vector<std::string>{"k"});
    // The program saw the key when it came and ended within a frame of it, its last screen
    // shown then.
    EXPECT_EQ(r.source.taken_at_.front(), at);
    EXPECT_LE(r.ended_ns - at, FRAME_NS) << at;
    EXPECT_LE(r.presenter.final_at.real_ns - at, FRAME_NS) << at;
  }
}

std::string g_line;
void reads_forty_keys() {
  start_console();
  g_line.clear();
  for (int i = 0; i < 40; ++i) g_line += static_cast<char>(read_key());
}

TEST(RealtimeLoop, APasteWaitsInTheQueueAndRefillsTheBiosBufferAsTheProgramReads) {
  LoopRun r;
  const std::string text = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  r.source.paste(500 * MS, text);
  r.run(reads_forty_keys);
  EXPECT_EQ(g_line, text);
  EXPECT_EQ(r.host.bells, 0) << "the BIOS buffer overflowed";
  EXPECT_EQ(r.loop.queued_keys(), 0u);
}

// The states a close can find a program in: busy with frames that never look at the keyboard
// (a fade, a hold), waiting for a key, and ignoring the break for ever.
void fades_then_reads() {
  start_console();
  for (int i = 0; i < 3 * 70; ++i) {
    port_write(0x3C8, 0);
    port_write(0x3C9, static_cast<std::uint8_t>(i % 64));
    next_frame();
  }
  read_key();
}
void holds_then_reads() {
  start_console();
  write_text("title");
  delay_ms(3000);
  read_key();
}
void waits_for_a_key() {
  start_console();
  write_text("prompt");
  read_key();
  read_key();
}
void never_looks() {
  for (;;) next_frame();
}

TEST(RealtimeLoop, ACloseEndsTheRunWith255AtOnceInEveryState) {
  struct Case {
    const char* name;
    void (*entry)();
  };
  for (const Case& c :
       {Case{"fade", fades_then_reads}, Case{"hold", holds_then_reads}, Case{"key wait", waits_for_a_key},
        Case{"bounce", bounces_until_a_key}, Case{"break ignored", never_looks}}) {
    for (std::int64_t at : {0 * MS, 250 * MS, 1234 * MS}) {
      LoopRun r;
      r.source.schedule(at, FakeSource::Kind::close);
      r.run(c.entry);
      EXPECT_EQ(r.code, 255) << c.name << " closed at " << at;
      // Unpaced after the close: no real time passes before the end.
      EXPECT_EQ(r.ended_ns, at) << c.name << " closed at " << at;
    }
  }
}

TEST(RealtimeLoop, ASecondCloseHaltsAProgramThatIgnoresTheBreak) {
  LoopRun r;
  r.source.schedule(100 * MS, FakeSource::Kind::close);
  r.source.schedule(100 * MS, FakeSource::Kind::close);
  r.run(never_looks);
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.ended_ns, 100 * MS);
}

TEST(RealtimeLoop, TheBreakKeyKeepsThePacing) {
  LoopRun r;
  r.source.schedule(250 * MS, FakeSource::Kind::break_key);
  r.run(fades_then_reads);
  EXPECT_EQ(r.code, 255);
  // Taken at the program's next check, after the fade, in real time (less what had run
  // ahead when the key came).
  EXPECT_GE(r.ended_ns, 3000 * MS - RealtimeLoop::MAX_AHEAD_NS - FRAME_NS);
}

// The program writes after the last frame started and ends within that frame.
void writes_and_ends_within_a_frame() {
  start_console();
  write_text("first");
  next_frame();
  read_key();  // typed ahead
  goto_xy(1, 1);
  write_text("Press Enter");
  halt_program(0);
}

TEST(RealtimeLoop, TheLastScreenIsTheOneTheProgramLeft) {
  LoopRun r;
  r.source.schedule(0, FakeSource::Kind::key, {13, 0x1C});
  r.run(writes_and_ends_within_a_frame);
  EXPECT_EQ(r.code, 0);
  std::string text;
  for (std::size_t i = 0; i < 22; i += 2) text += r.presenter.final_text[i];
  EXPECT_EQ(text, "Press Enter");
}

TEST(RealtimeLoop, AWaitWithABlinkingCursorWakesOncePerBlinkPhase) {
  LoopRun r;
  r.source.schedule(2000 * MS, FakeSource::Kind::key, {'a', 0x1E});
  r.source.schedule(2000 * MS, FakeSource::Kind::key, {'b', 0x30});
  r.run(waits_for_a_key);
  EXPECT_EQ(r.code, 0);
  const int phases = static_cast<int>(2000 * MS / (FRAME_NS * CURSOR_BLINK_FRAMES));
  EXPECT_LE(r.source.sleeps_, phases + 2);
  EXPECT_GE(r.source.sleeps_, phases - 2);
}

TEST(RealtimeLoop, AnObserverSeesTheStartEveryFrameEachWaitAndAResyncPerStall) {
  for (const bool stalled : {false, true}) {
    LoopRun r;
    if (stalled) r.source.schedule(1000 * MS, FakeSource::Kind::stall);
    r.source.schedule(4000 * MS, FakeSource::Kind::key, {'a', 0x1E});
    r.run(fades_then_reads);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.observer.starts, 1);
    // Frames are numbered from 0: the one running at the end is the last one seen.
    EXPECT_EQ(static_cast<std::uint64_t>(r.observer.frames), r.frames_run + 1) << "stalled " << stalled;
    EXPECT_GE(r.observer.waits, 1);
    EXPECT_EQ(r.observer.resyncs, stalled ? 1 : 0);
  }
}

// One rule for when a waiting picture changes by itself, whichever host shows it.
TEST(RealtimeLoop, APictureChangesByItselfOnlyWhereSomethingOnTheScreenBlinks) {
  constexpr std::uint8_t BLINK_ON = 0x08, CURSOR_OFF = 0x20;
  struct Case {
    const char* name;
    std::uint8_t cursor_start, attr_mode;
    std::size_t blinking_cell;  // where an attribute with bit 7 stands; SIZE_MAX: nowhere
    std::uint64_t period;       // frames; 0: never
  };
  const Case cases[] = {
      {"cursor", 0x0D, BLINK_ON, SIZE_MAX, CURSOR_BLINK_FRAMES},
      {"cursor over blinking text", 0x0D, BLINK_ON, 0, CURSOR_BLINK_FRAMES},
      {"blinking text", CURSOR_OFF, BLINK_ON, 80 * 24 + 79, TEXT_BLINK_FRAMES},
      {"blinking text in a row a scroll brings in", CURSOR_OFF, BLINK_ON, 80 * 26, TEXT_BLINK_FRAMES},
      {"blink attribute below the screen", CURSOR_OFF, BLINK_ON, 80 * 27, 0},
      {"blink attribute as bright background", CURSOR_OFF, 0, 0, 0},
      {"nothing", CURSOR_OFF, BLINK_ON, SIZE_MAX, 0},
  };
  for (const Case& c : cases) {
    auto text = std::make_shared<TextMemory>();
    text->fill(0x07);
    if (c.blinking_cell != SIZE_MAX) (*text)[2 * c.blinking_cell + 1] = 0x87;
    DisplayState d;
    d.text = text;
    d.cursor_start = c.cursor_start;
    d.attr_mode = c.attr_mode;
    const Ticks start = 1000 * TICKS_PER_FRAME;
    const Ticks next = next_blink_change(999, start, d);
    if (c.period == 0) {
      EXPECT_EQ(next, 0) << c.name;
    } else {
      // Frame 1000 starts next; the phase turns at the next multiple of the period.
      const std::uint64_t turn = (1000 + c.period - 1) / c.period * c.period;
      EXPECT_EQ(next, start + static_cast<Ticks>(turn - 1000) * TICKS_PER_FRAME) << c.name;
    }
  }
}

}  // namespace
