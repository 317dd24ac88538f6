// SPDX-License-Identifier: GPL-2.0-or-later
// A small program on the terminal host for end-to-end tests: what it does is picked by its
// first argument.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/services/console_services.h"
#include "platform/services/video_services.h"
#include "platform/hosts/terminal/terminal_host.h"

namespace {

const char* g_mode = "";

// Shows each key's code until Enter; then does what the mode says.
void probe() {
  start_console();
  clear_screen();
  // Not on the top row, which scrolls away when the prompt goes below the last screen.
  goto_xy(1, 2);
  write_text("probe ready");
  goto_xy(1, 3);
  if (std::strcmp(g_mode, "crash") == 0) std::raise(SIGSEGV);
  if (std::strcmp(g_mode, "throw") == 0) throw std::runtime_error("probe failure");
  if (std::strcmp(g_mode, "flood") == 0) {
    // Every cell changes every few milliseconds, until a key: more than a stalled terminal takes.
    std::uint8_t* mem = text_video_memory();
    for (std::uint8_t n = 0; !key_pressed(); ++n) {
      for (int i = 0; i < 80 * 25; ++i) {
        mem[2 * i] = static_cast<std::uint8_t>('A' + (n + i) % 26);
        mem[2 * i + 1] = static_cast<std::uint8_t>(1 + (n + i) % 15);
      }
      delay_ms(5);
    }
    read_key();
    halt_program(0);
  }
  while (true) {
    const std::uint8_t k = read_key();
    if (k == 13) break;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%d ", k);
    write_text(buf);
  }
  halt_program(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_mode = argv[1];
  return run_terminal_program(probe);
}
