// SPDX-License-Identifier: GPL-2.0-or-later
// appform in kitty under Xvfb, read back from kitty's own record of the bytes it received.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/window/xvfb.h"
#include "tests/support/temp_dir.h"
#include "tests/support/spawn.h"

namespace {

namespace fs = std::filesystem;
// Runs the built appform in a real kitty on a virtual X display and judges it by the bytes kitty
// wrote to its dump file. SetUp() starts the display, the test starts kitty and polls the dump
// until the form's text shows, and TearDown() stops both. A missing tool or a display that does
// not start skips the test. The bytes are then read twice: once for queries inside synchronized
// blocks, once for the brightness of each frame.
const fs::path BIN = TERMINAL_TEST_BIN_DIR;

// A file that does not exist yet reads as empty, so polling can begin before kitty has created its
// dump.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class KittyEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "kitty"})
      if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
    if (!fs::exists(BIN / "appform")) GTEST_SKIP() << "appform not built";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With -displayfd the server picks a free display number and writes it to the pipe, so runs
    // side by side do not collide.
    xvfb_ =
        spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, dir_);
    const std::string number = xvfb_display_number(fds);
    if (number.empty()) GTEST_SKIP() << "Xvfb did not start";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // Makes Mesa render in software; a virtual display has no graphics card behind it.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  }
  void TearDown() override {
    // kitty goes first, while the display it is connected to still exists.
    stop(kitty_);
    stop(xvfb_);
  }

  // What kitty received from appform until the form showed (or a minute passed).
  std::string run_appform_until_the_form() {
    const fs::path dump = dir_ / "received.bin";
    // Without a user's configuration, and at 80 by 25 cells, so the result does not depend on the
    // machine's settings.
    kitty_ = spawn({"kitty", "--config", "NONE", "--dump-bytes", dump.string(), "-o", "initial_window_width=80c", "-o",
                    "initial_window_height=25c", (BIN / "appform").string()},
                   dir_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::string got;
    while (got.find("Real Name") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      got = read_file(dump);
      if (waitpid(kitty_, nullptr, WNOHANG) == kitty_) {
        // waitpid() has reaped the process and its number may be used again, so TearDown() must
        // not signal it.
        kitty_ = -1;
        break;
      }
    }
    return got;
  }

  // Declared before `dir_`, which is initialised from it.
  TempDir temp_{"kitty-e2e"};
  const fs::path dir_ = temp_.path();
  pid_t xvfb_ = -1, kitty_ = -1;
};

// kitty holds the answer to a query sent inside a synchronized block until the block ends:
// the title's fade-in must still go out, step by step.
TEST_F(KittyEndToEnd, TheTitleFadesInAndNoQueryStandsInsideASynchronizedBlock) {
  const std::string got = run_appform_until_the_form();
  // kitty ended before it received a byte: the surroundings failed, not appform.
  if (got.empty() && kitty_ < 0) GTEST_SKIP() << "kitty could not open its window here";
  ASSERT_NE(got.find("Real Name"), std::string::npos) << "the form never showed; received " << got.size() << " bytes";

  bool open = false;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got.compare(i, 8, "\x1b[?2026h") == 0) open = true;
    if (got.compare(i, 8, "\x1b[?2026l") == 0) open = false;
    ASSERT_FALSE(open && got.compare(i, 3, "\x1b[c") == 0) << "a query inside a synchronized block at byte " << i;
  }

  // The brightest colour component of each frame's text, frame by frame, until the title is
  // at its brightest.
  std::vector<int> levels;
  std::size_t at = 0;
  while ((at = got.find("\x1b[?2026h", at)) != std::string::npos) {
    // A frame runs up to the next block's start, so bytes sent after its own block count as part
    // of it.
    const std::size_t end = got.find("\x1b[?2026h", at + 1);
    const std::string frame = got.substr(at, end == std::string::npos ? std::string::npos : end - at);
    int level = -1;
    for (std::size_t fg = frame.find("38;2;"); fg != std::string::npos; fg = frame.find("38;2;", fg + 1)) {
      const char* p = frame.data() + fg + 5;
      const char* const stop = frame.data() + frame.size();
      for (int k = 0; k < 3; ++k) {  // r;g;b
        int v = 0;
        // Stops at the first character that is no digit: "170;85;0m" gives 170, 85 and 0, and the
        // level is 170.
        const char* const next = std::from_chars(p, stop, v).ptr;
        level = std::max(level, v);
        if (next == stop) break;
        p = next + 1;
      }
    }
    // A frame that sets no text colour says nothing about the fade.
    if (level >= 0) levels.push_back(level);
    at = end;
  }
  ASSERT_FALSE(levels.empty());
  const auto peak = std::max_element(levels.begin(), levels.end());
  // With a peak of 255 the first frame has to stay below 63.
  EXPECT_LT(levels.front(), *peak / 4) << "the title's first frame is already bright";
  EXPECT_GE(std::distance(levels.begin(), peak), 10) << "too few fade-in steps before the title is at its brightest";
  EXPECT_TRUE(std::is_sorted(levels.begin(), peak + 1)) << "the fade-in steps rise";
}

}  // namespace
