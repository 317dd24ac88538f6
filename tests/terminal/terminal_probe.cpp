// A small program on the terminal host for end-to-end tests: what it does is picked by its
// first argument.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/console_services.h"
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
