// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A terminal's pipeline, whatever its ends: the emulated screen composed into escape sequences
// (ScreenWriter), sent in pieces the link can take (FrameSender) through a queue that never
// blocks the program, the keys decoded from what comes back (KeyDecoder), all on the one
// waiting loop. A host on it supplies its ends: where the bytes come from, how it waits for
// them, and what it does when the other end goes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hosts/common/host_key.h"
#include "platform/hosts/common/host_run.h"
#include "platform/hosts/common/realtime_loop.h"
#include "platform/hosts/common/run_observer.h"
#include "platform/hosts/terminal/frame_sender.h"
#include "platform/hosts/terminal/key_decoder.h"
#include "platform/hosts/terminal/screen_writer.h"
#include "platform/hosts/terminal/tty.h"

class TerminalCore : public RunHost, protected EventSource, protected FramePresenter {
 public:
  // Frames go to `out`; the core keeps a reference, as it does to `observer`.
  TerminalCore(ScreenWriter writer, OutputQueue& out, RunObserver& observer);

  // --- Host
  void frame(Machine& machine, const DisplayState& display) override;
  void wait_input(Machine& machine) override;
  // Heard when the program sounds it, not when it ran ahead of real time.
  void tone(Machine& machine, std::uint32_t hz) override;
  void bell(Machine& machine) override;

  bool hung_up() const { return hung_up_; }
  std::uint64_t bytes_written() const { return out_.bytes_written(); }

 protected:
  // --- the ends
  // Puts what has come in into `into` (empty when called), ready for the key decoder; false
  // when the other end has gone.
  virtual bool read_link(std::string& into) = 0;
  // Waits up to `timeout_ms` (-1: for ever) for input, or also for room when `want_output`;
  // the link's poll events, 0 when the time ran out or a wake-up of the ends' own came.
  virtual short wait_link(bool want_output, int timeout_ms) = 0;
  // The other end has gone: end the run.
  virtual void link_lost(Machine& machine) = 0;
  // The ends' own events (signals, a clock that runs out), before the link's input is taken.
  virtual void take_own(RealtimeLoop&, Machine&) {}
  // A key event that is the ends' business (a suspend).
  virtual void own_key_event(const HostKey&) {}
  // After the link's input has been handed on (a suspend key just read acts at once).
  virtual void took_input(RealtimeLoop&, Machine&) {}
  // When the ends need to run again, -1: never.
  virtual std::int64_t own_wake_ns() const { return -1; }
  // A frame is about to go out.
  virtual void sending_frame() {}

  // Starts and ends the loop around the run.
  void start_loop(Machine& machine);
  void finish_loop(Machine& machine);
  // Reads the link into input_; false when it has gone.
  bool read_input();
  // Decodes and hands on what the link sent (`revents` of its wait).
  void take_input(RealtimeLoop& loop, Machine& machine, short revents);
  // Composes `display` and sends it when it differs from what the terminal shows; the last
  // frame goes out whole.
  void present(const DisplayState& display, bool final_frame);
  // What the terminal shows is not known any more (a stop, a resize): everything again.
  void redraw();
  // Standard output shown as DOS puts it, at the console cursor, but in the terminal's own
  // colours so it reads even on a faded palette.
  void show_standard_output(Machine& machine, std::string_view text);
  void mark_hung_up() { hung_up_ = true; }

  ScreenWriter writer_;
  OutputQueue& out_;
  FrameSender sender_;
  KeyDecoder decoder_;
  RealtimeLoop loop_;
  Machine* machine_ = nullptr;
  std::vector<HostKey> events_;
  std::string input_;

 private:
  // --- EventSource
  void take(RealtimeLoop& loop, Machine& machine) override;
  void sleep_until(std::int64_t deadline_ns) override;
  std::int64_t own_deadline_ns() const override;
  // --- FramePresenter: a frame shows something when it changes what the terminal shows
  // (whole rows: most scan-line steps of a scroll change nothing), or while the terminal
  // still takes an earlier one.
  bool prepare(Machine&, const DisplayState& display, std::int64_t lateness_ns) override;
  void show(Machine&, std::int64_t) override;
  void show_final(Machine&, const DisplayState& display) override { present(display, true); }

  bool compose(const DisplayState& display);
  void send_composed(bool final_frame);
  void send_when_ready(const DisplayState& display);
  void bell_now();

  std::string scratch_;
  DisplayState shown_, pending_;
  bool have_shown_ = false, staged_ = false, woke_ = false, hung_up_ = false;
  short revents_ = 0;
  std::int64_t last_present_ns_ = 0;
};
