#include "platform/hosts/web/page_link.h"

#include <emscripten.h>

#include <cstdio>
#include <vector>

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
EM_JS(void, page_file_complete, (const char* name, const std::uint8_t* bytes, int length), {
  Module.page.fileComplete(UTF8ToString(name), HEAPU8.slice(bytes, bytes + length));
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
}  // namespace

void start() {
  std::string table;
  for (const web_mod::Modifier& m : web_mod::TABLE) {
    if (!table.empty()) table += ' ';
    table += m.state;
    table += '=';
    table += std::to_string(m.bit);
  }
  page_start(table.c_str());
}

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
  std::vector<std::uint8_t> bytes;
  if (std::FILE* f = std::fopen(whole.c_str(), "rb")) {
    std::uint8_t chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool read_whole = !std::ferror(f);
    std::fclose(f);
    if (!read_whole) return;
  } else {
    return;
  }
  const std::size_t slash = whole.rfind('/');
  const std::string name = slash == std::string::npos ? whole : whole.substr(slash + 1);
  page_file_complete(name.c_str(), bytes.data(), int(bytes.size()));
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
  std::vector<char> code(std::size_t(code_bytes) + 1), key(std::size_t(key_bytes) + 1);
  page_input_take(code.data(), int(code.size()), key.data(), int(key.size()));
  input.kind = kind == 2 ? Input::Kind::text : Input::Kind::key;
  input.code.assign(code.data(), std::size_t(code_bytes));
  input.key.assign(key.data(), std::size_t(key_bytes));
  input.mods = unsigned(mods);
  return input;
}

void wait(const Progress& progress, double timeout_ms) {
  page_wait(double(progress.picture_frame), double(progress.machine_frame), progress.emulated_ms, timeout_ms);
}

}  // namespace page_link
