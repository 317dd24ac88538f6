// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The program's side of its contract with the page: every call between the compiled program and
// the page's JavaScript goes through these functions, and page/program.js is the other side,
// where the events and the requests are documented. Nothing else in the web host calls into
// JavaScript.
#include <cstdint>
#include <string>
#include <string_view>

namespace page_link {

// Once, before the first event: tells the page which modifier bit is which (web_mod's table).
void start();

// --- events
// The picture: RGBA bytes in the module's memory, of which rows first_row..first_row+rows-1
// changed; `frame` is the emulated frame it shows.
void frame(const std::uint32_t* rgba, int width, int height, int first_row, int rows, std::uint64_t frame);
// The screen's text rows (UTF-8, '\n' between rows) and cursor cell; `moved`: it only scrolled.
void text(std::string_view rows, int cursor_row, int cursor_column, bool moved);
void tone(std::uint32_t hz);  // 0: off
void bell();
// The program has finished the file at `path` (closed and in place): the page offers its bytes.
void file_complete(std::string_view path);
// The run is over with `code`; `failed`: the emulation itself failed.
void ended(int code, bool failed);

// --- requests
struct CanvasSize {
  int width, height;
};
// The size the page shows the picture at, in device pixels.
CanvasSize canvas_size();

// The next input the page took, oldest first.
struct Input {
  enum class Kind { none, key, text };
  Kind kind = Kind::none;
  std::string code;   // key: KeyboardEvent.code
  std::string key;    // key: KeyboardEvent.key; text: the text, whole (NULs and all)
  unsigned mods = 0;  // key: web_mod bits
};
Input next_input();

// What the page counts of what it presents, handed over at each wait.
struct Progress {
  std::uint64_t picture_frame;  // the emulated frame the picture shows
  std::uint64_t machine_frame;  // the machine's latest frame
  double emulated_ms;
};
// Yields to the page: until its next animation frame (timeout_ms < 0), or until timeout_ms have
// passed or an input arrives.
void wait(const Progress& progress, double timeout_ms);

}  // namespace page_link
