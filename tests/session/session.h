// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A user's session with one of the programs, as a list of events: generated from a seed, written
// as a short script (one event a line), and played on the headless host for what every real host
// must end with.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/display_state.h"

struct Event {
  enum class Kind {
    type,    // `text` typed one key per `gap_ms` (0: a burst)
    key,     // the named key: Enter Esc Backspace Left Right Up Down Home End
    paste,   // `text` pasted at once; "\n" is an Enter
    sync,    // wait until the host shows what the program shows once it has taken every key so far
    pause,   // wait `gap_ms`
    resize,  // the terminal or window to `cols` x `rows` (the page: its browser window)
    end,     // `text`: ctrl-c, ctrl-break or close
  };
  Kind kind;
  int gap_ms = 0;  // before the event (type: also between its keys)
  std::string text;
  int cols = 80, rows = 25;
  bool operator==(const Event&) const = default;
};

struct Session {
  std::string program;                 // a registered generator's (session_generators.h)
  std::optional<std::string> earlier;  // an earlier -ZANT.APP in the directory, its bytes
  // The first events come as the program starts, not once it has drawn ("start at-once").
  bool at_once = false;
  std::vector<Event> events;
};

// The session of `seed` for the program a generator is registered for: the same on every
// machine and every run. Throws std::invalid_argument for a program without one.
Session generate_session(const std::string& program, std::uint64_t seed);

std::string to_script(const Session& s);
// Throws std::invalid_argument with the line that cannot be read.
Session parse_script(const std::string& text);

// How a run ended: the screen's 25 rows (code page 437 as UTF-8, 80 columns each), the
// application file left in the directory (nullopt: none), and the exit code.
struct Outcome {
  int exit_code = -1;
  std::vector<std::string> screen;
  std::optional<std::string> file;
  // The headless host's display at the end, for hosts whose screen is pixels; not compared.
  std::shared_ptr<const DisplayState> display;
  bool operator==(const Outcome& o) const { return exit_code == o.exit_code && screen == o.screen && file == o.file; }
};

struct Expectation {
  // What the host may end with: one outcome, or, where the program's own timing decides (a
  // break during the roster's bounce or the title), any outcome of a break at some frame.
  std::vector<Outcome> allowed;
  // Per sync event, what the screen shows then (empty rows: any non-blank screen).
  std::vector<std::vector<std::string>> sync_screens;
  std::vector<std::shared_ptr<const DisplayState>> sync_displays;  // appform's, else null
};

// Plays `s` on the headless host in fresh directories under `work`. `with_earlier`: whether the
// earlier file is there (the page has no earlier file).
Expectation expected_outcome(const Session& s, const std::filesystem::path& work, bool with_earlier = true);

// The rows of `o` that differ from `want`, for a report.
std::string describe_difference(const Outcome& want, const Outcome& got, bool compare_screen);
std::string describe(const Outcome& o);
// A file's bytes; empty when it cannot be read.
std::string read_bytes(const std::filesystem::path& p);
// C-style escapes for bytes outside printable ASCII.
std::string escaped(const std::string& bytes);
