// SPDX-License-Identifier: GPL-2.0-or-later
// Runs appform on the headless host, typing argv[1] once the title has faded in (CR is Enter),
// and leaves the application file it writes in the current directory. The browser tests
// compare the page's download with it. With --screen it prints the last screen's rows, as
// the tests of the notice's settings read it.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "appform/appform.h"
#include "platform/hosts/headless/headless_host.h"

int main(int argc, char** argv) {
  const bool screen = argc == 3 && std::strcmp(argv[2], "--screen") == 0;
  if (argc != 2 && !screen) {
    std::fprintf(stderr, "usage: %s KEYS [--screen]\n", argv[0]);
    return 2;
  }
  HeadlessHost host({}, {.record_frames = false, .record_ports = false});
  host.type(ms_to_ticks(5000), argv[1]);
  host.run(appform_main);
  for (int row = 0; screen && row < 25; ++row) {
    std::string line = host.screen_row(row);
    line.erase(line.find_last_not_of(' ') + 1);
    std::printf("%s\n", line.c_str());
  }
  return std::filesystem::exists("-ZANT.APP") ? 0 : 1;
}
