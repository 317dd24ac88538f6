// Runs appform on the headless host, typing argv[1] once the title has faded in (CR is Enter),
// and leaves the application file it writes in the current directory. The browser tests
// compare the page's download with it.
#include <cstdio>
#include <filesystem>

#include "appform/appform.h"
#include "platform/hosts/headless/headless_host.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s KEYS\n", argv[0]);
    return 2;
  }
  HeadlessHost host({}, {.record_frames = false, .record_ports = false});
  host.type(ms_to_ticks(5000), argv[1]);
  host.run(appform_main);
  return std::filesystem::exists("-ZANT.APP") ? 0 : 1;
}
