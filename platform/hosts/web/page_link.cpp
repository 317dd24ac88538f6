// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/web/page_link.h"

#include <emscripten.h>

#include <array>

#include "platform/hosts/web/web_keys.h"

// The one table of calls into the page: each is a method of the object page/program.js hands
// the module as Module.page, which documents them.
// clang-format off
EM_JS(void, page_start, (const char* modifiers), {
  Module.page.start(UTF8ToString(modifiers), () => HEAPU8);
});
EM_JS(void, page_frame, (const void* rgba, int width, int height, int first_row, int rows, double frame), {
  Module.page.frame(rgba, width, height, first_row, rows, frame);
});
EM_JS(void, page_text, (const char* rows, int length, int cursor_row, int cursor_column, int moved), {
  Module.page.text(UTF8ToString(rows, length), cursor_row, cursor_column, moved !== 0);
});
EM_JS(void, page_tone, (double hz), { Module.page.tone(hz); });
EM_JS(void, page_bell, (), { Module.page.bell(); });
// The file is read where it lies, in the module's file system.
EM_JS(void, page_file_complete, (const char* path), {
  const whole = UTF8ToString(path);
  Module.page.fileComplete(whole.slice(whole.lastIndexOf('/') + 1), FS.readFile(whole));
});
EM_JS(void, page_ended, (int code, const char* why), { Module.page.ended(code, UTF8ToString(why)); });
EM_JS(void, page_canvas_size, (int* width, int* height), {
  const size = Module.page.canvasSize();
  HEAP32[width >> 2] = size.width;
  HEAP32[height >> 2] = size.height;
});
// An input in two steps, so that its text comes whole whatever its length: its kind and sizes
// (0: none, 1: a key, 2: text), then its bytes.
EM_JS(int, page_input_peek, (int* code_bytes, int* key_bytes, int* mods), {
  const input = Module.page.peekInput();
  if (!input) return 0;
  HEAP32[code_bytes >> 2] = lengthBytesUTF8(input.code);
  HEAP32[key_bytes >> 2] = lengthBytesUTF8(input.key);
  HEAP32[mods >> 2] = input.mods;
  return input.kind === 'text' ? 2 : 1;
});
EM_JS(void, page_input_take, (char* code, int code_size, char* key, int key_size), {
  const input = Module.page.takeInput();
  stringToUTF8(input.code, code, code_size);
  stringToUTF8(input.key, key, key_size);
});
// The one import that sleeps (Asyncify): the page wakes the program.
EM_JS(void, page_wait, (double picture_frame, double machine_frame, double emulated_ms, double timeout_ms), {
  Asyncify.handleSleep((wakeUp) => Module.page.wait(
    { pictureFrame: picture_frame, frame: machine_frame, emulatedMs: emulated_ms }, timeout_ms, wakeUp));
});
// clang-format on

namespace page_link {

namespace {
// The console's break ends a run with this code.
constexpr int BREAK_CODE = 255;

// The page ors the bits of the modifiers held: each must be a bit of its own.
constexpr bool modifier_bits_apart() {
  unsigned seen = 0;
  for (const web_mod::Modifier& m : web_mod::TABLE) {
    if (m.bit == 0 || (m.bit & (m.bit - 1)) != 0 || (seen & m.bit) != 0) return false;
    seen |= m.bit;
  }
  return true;
}
static_assert(modifier_bits_apart());

constexpr int decimal_digits(unsigned v) { return v < 10 ? 1 : 1 + decimal_digits(v / 10); }
constexpr std::size_t modifier_table_size() {
  std::size_t n = 0;
  for (const web_mod::Modifier& m : web_mod::TABLE) n += m.state.size() + 1 + std::size_t(decimal_digits(m.bit)) + 1;
  return n;
}
// "Shift=1 Control=2 ...": each modifier state's name and its bit, as the page reads them.
constexpr auto MODIFIER_TABLE = [] {
  std::array<char, modifier_table_size()> text{};
  std::size_t at = 0;
  for (const web_mod::Modifier& m : web_mod::TABLE) {
    if (at > 0) text[at++] = ' ';
    for (const char c : m.state) text[at++] = c;
    text[at++] = '=';
    const int digits = decimal_digits(m.bit);
    for (int i = digits - 1, v = int(m.bit); i >= 0; --i, v /= 10) text[at + std::size_t(i)] = char('0' + v % 10);
    at += std::size_t(digits);
  }
  text[at] = '\0';
  return text;
}();
}  // namespace

void start() { page_start(MODIFIER_TABLE.data()); }

void frame(const std::uint32_t* rgba, int width, int height, int first_row, int rows, std::uint64_t frame) {
  page_frame(rgba, width, height, first_row, rows, double(frame));
}

void text(std::string_view rows, int cursor_row, int cursor_column, bool moved) {
  page_text(rows.data(), int(rows.size()), cursor_row, cursor_column, moved ? 1 : 0);
}

void tone(std::uint32_t hz) { page_tone(double(hz)); }
void bell() { page_bell(); }

void file_complete(std::string_view path) {
  const std::string whole(path);
  page_file_complete(whole.c_str());
}

void ended(int code, bool failed) {
  const char* why = failed ? "failure" : code == 0 ? "exit" : code == BREAK_CODE ? "break" : "error";
  page_ended(code, why);
}

CanvasSize canvas_size() {
  CanvasSize size{0, 0};
  page_canvas_size(&size.width, &size.height);
  return size;
}

Input next_input() {
  Input input;
  int code_bytes = 0, key_bytes = 0, mods = 0;
  const int kind = page_input_peek(&code_bytes, &key_bytes, &mods);
  if (kind == 0) return input;
  // Room for the terminating NUL the page writes; the lengths say where the bytes end.
  input.code.resize(std::size_t(code_bytes) + 1);
  input.key.resize(std::size_t(key_bytes) + 1);
  page_input_take(input.code.data(), code_bytes + 1, input.key.data(), key_bytes + 1);
  input.code.resize(std::size_t(code_bytes));
  input.key.resize(std::size_t(key_bytes));
  input.kind = kind == 2 ? Input::Kind::text : Input::Kind::key;
  input.mods = unsigned(mods);
  return input;
}

void wait(const Progress& progress, double timeout_ms) {
  page_wait(double(progress.picture_frame), double(progress.machine_frame), progress.emulated_ms, timeout_ms);
}

}  // namespace page_link
