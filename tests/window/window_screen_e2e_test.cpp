// SPDX-License-Identifier: GPL-2.0-or-later
// The window and the screen it is on, under Xvfb with and without a window manager (openbox):
// the size it opens with, full screen, paste from the clipboard and the selection, and a display
// it cannot draw on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/render/render.h"
#include "platform/render/sharp_scaler.h"
#include "platform/hosts/headless/headless_host.h"
#include "platform/hosts/window/window_size.h"
#include "tests/window/processes.h"
#include "tests/window/x_client.h"
#include "tests/window/xvfb.h"
#include "rosterview/rosterview.h"
#include "tests/support/form_fields.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace window_e2e;

class WindowScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool"})
      if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
    fs::create_directories(dir_);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // SDL's X11 libraries keep allocations to the end
  }
  void TearDown() override { stop_display(); }
  // Ends the program, the window manager and the server.
  void stop_display() {
    if (program_ > 0) wait_exit(program_, 0);
    for (pid_t* p : {&wm_, &xvfb_}) {
      if (*p <= 0) continue;
      kill(*p, SIGTERM);
      waitpid(*p, nullptr, 0);
    }
    program_ = wm_ = xvfb_ = -1;
  }

  // A test X server with one screen of `screen` (WxHxDEPTH), and openbox on it when asked;
  // false (the test skipped) where either cannot run.
  bool start_display(const std::string& screen, bool window_manager) {
    if (window_manager && !on_path("openbox")) {
      skipped_ = "openbox is not installed";
      return false;
    }
    int fds[2];
    if (pipe(fds) != 0) return false;
    xvfb_ =
        spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
    const std::string number = xvfb_display_number(fds);
    if (number.empty()) {
      skipped_ = "Xvfb did not start";
      return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    if (!window_manager) return true;
    wm_ = spawn({"openbox"});
    XClient x;
    if (x.ok() && x.window_manager_maps(30000)) return true;
    skipped_ = "openbox did not start";
    return false;
  }

  // Starts a window build; its window once it is mapped, or empty.
  std::string start(const char* binary) {
    const fs::path exe = bin_dir() / binary;
    if (!fs::exists(exe)) return {};
    const int err = open((base_ / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    program_ = spawn({exe.string()}, dir_, -1, err);
    close(err);
    std::string window;
    wait_until([&] { return !(window = current_window()).empty(); }, 60000);
    return window;
  }
  std::string current_window() const {
    return run_output("xdotool search --onlyvisible --pid " + std::to_string(program_) + " 2>/dev/null | tail -1");
  }
  std::string title(const std::string& window) const {
    return run_output("xdotool getwindowname " + window + " 2>/dev/null");
  }
  void keys(const std::string& window, const std::string& keys) const {
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window + " key --delay 60 " + keys).c_str()), 0) << keys;
  }
  // Offers `bytes` as the clipboard's or the primary selection's text, through xclip.
  void select_text(const char* selection, const std::string& bytes) const {
    const fs::path file = base_ / "selected";
    std::ofstream(file, std::ios::binary) << bytes;
    ASSERT_EQ(std::system(
                  ("xclip -selection " + std::string(selection) + " -i " + file.string() + " >/dev/null 2>&1").c_str()),
              0);
  }

  // Waits until the window is w x h and shows a picture fitted to that size at 4:3: lit
  // pixels within the picture, only black in the bars beside it.
  static bool shows_fitted(unsigned long window, int w, int h) {
    XClient x;
    const PictureRect fit = fit_4_3(w, h);
    return x.ok() && wait_until([&] {
             int now_w = 0, now_h = 0;
             if (!x.size(window, now_w, now_h) || now_w != w || now_h != h) return false;
             const auto px = x.pixels(window, 0, 0, w, h);
             if (px.empty()) return false;
             const auto lit = [](std::uint32_t p) { return p != 0; };
             for (int y = 0; y < h; ++y) {
               const auto row = px.begin() + std::ptrdiff_t(y) * w;
               if (std::any_of(row, row + fit.x, lit) || std::any_of(row + fit.x + fit.w, row + w, lit)) return false;
             }
             return std::count_if(px.begin(), px.end(), lit) > 1000;
           });
  }

  pid_t xvfb_ = -1, wm_ = -1, program_ = -1;
  TempDir temp_{"window-screen"};
  const fs::path base_ = temp_.path();
  const fs::path dir_ = base_ / "run";
  std::string skipped_;
};

#define START_DISPLAY(screen, wm)                    \
  if (!start_display(screen, wm)) {                  \
    if (!skipped_.empty()) GTEST_SKIP() << skipped_; \
    FAIL() << "no display";                          \
  }

// The window opens at the largest of its sizes that fits the screen with its frame, and no part
// of it (frame included) lies off the screen; on a 640x480 screen it once opened at 960x720
// at -160,-120.
TEST_F(WindowScreen, OpensAtTheLargestSizeThatFitsTheScreen) {
  if (!fs::exists(bin_dir() / "rosterview-window")) GTEST_SKIP() << "rosterview-window is not built";
  const struct {
    const char* screen;
    bool window_manager;
    int screen_w, screen_h;
  } cases[] = {
      {"640x480x24", false, 640, 480},
      {"640x480x24", true, 640, 480},
      {"640x400x24", true, 640, 400},
      {"1280x1024x24", true, 1280, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + (c.window_manager ? " with openbox" : " bare"));
    START_DISPLAY(c.screen, c.window_manager);
    const std::string window = start("rosterview-window");
    ASSERT_FALSE(window.empty()) << "running: " << still_running(program_) << ", its windows: "
                                 << run_output("xdotool search --pid " + std::to_string(program_) + " 2>&1") << "; "
                                 << read_file(base_ / "err.txt");
    {  // the test's connection goes before the server does
      XClient x;
      ASSERT_TRUE(x.ok());
      const unsigned long id = std::stoul(window);
      std::vector<long> frame;
      int w = 0, h = 0, left = 0, top = 0;
      // Settled: framed where a window manager runs, and at its final size and place.
      ASSERT_TRUE(wait_until([&] {
        frame = x.frame_extents(id);
        if (c.window_manager && frame[2] == 0) return false;
        int w2 = 0, h2 = 0, l2 = 0, t2 = 0;
        if (!x.size(id, w, h) || !x.position(id, left, top)) return false;
        pause_ms(300);
        return x.size(id, w2, h2) && x.position(id, l2, t2) && w2 == w && h2 == h && l2 == left && t2 == top;
      }));
      const SDL_Point want = opening_size(c.screen_w - int(frame[0] + frame[1]), c.screen_h - int(frame[2] + frame[3]));
      EXPECT_EQ(w, want.x);
      EXPECT_EQ(h, want.y);
      EXPECT_GE(left - frame[0], 0);
      EXPECT_GE(top - frame[2], 0);
      EXPECT_LE(left + w + frame[1], c.screen_w);
      EXPECT_LE(top + h + frame[3], c.screen_h);
      EXPECT_TRUE(shows_fitted(id, w, h));
    }
    stop_display();
  }
}

// Alt+Enter and F11 fill the screen with the picture at 4:3 between black bars and give the
// window back; the program never sees them (rosterview ends on any key).
TEST_F(WindowScreen, AltEnterAndF11ToggleFullScreenAndNeverReachTheProgram) {
  if (!fs::exists(bin_dir() / "rosterview-window")) GTEST_SKIP() << "rosterview-window is not built";
  START_DISPLAY("1024x600x24", true);
  const std::string window = start("rosterview-window");
  ASSERT_FALSE(window.empty()) << read_file(base_ / "err.txt");
  const unsigned long id = std::stoul(window);
  XClient x;
  int w = 0, h = 0;
  ASSERT_TRUE(x.size(id, w, h));
  ASSERT_TRUE(shows_fitted(id, w, h));
  for (const char* key : {"alt+Return", "F11"}) {
    SCOPED_TRACE(key);
    keys(window, key);
    EXPECT_TRUE(shows_fitted(id, 1024, 600)) << "not full screen";
    int left = -1, top = -1;
    EXPECT_TRUE(x.position(id, left, top) && left == 0 && top == 0) << left << "," << top;
    keys(window, key);
    EXPECT_TRUE(shows_fitted(id, w, h)) << "not back to " << w << "x" << h;
  }
  keys(window, "shift+F11 alt+KP_Enter");  // on and off again, with a modifier, by the other key
  EXPECT_TRUE(shows_fitted(id, w, h));
  pause_ms(500);
  ASSERT_TRUE(still_running(program_));
  EXPECT_EQ(title(window).find("ended"), std::string::npos) << title(window);
  // A break leaves its ^C to read: that last screen stays, toggles too, and closes on another
  // key.
  keys(window, "F11 ctrl+c");
  EXPECT_TRUE(wait_until([&] { return title(window).find("ended with code 255") != std::string::npos; }))
      << title(window);
  keys(window, "F11");  // the ^C alone is too little of a picture for shows_fitted: the size tells
  EXPECT_TRUE(wait_until([&] {
    int now_w = 0, now_h = 0;
    return x.size(id, now_w, now_h) && now_w == w && now_h == h;
  }));
  ASSERT_TRUE(still_running(program_));
  keys(window, "y");
  EXPECT_EQ(wait_exit(program_, 10000), 255);
  program_ = -1;
  // Any other key ends it, full screen or not, and rosterview clears the screen as it ends:
  // nothing is left to read, and the window goes with the program.
  const std::string again = start("rosterview-window");
  ASSERT_FALSE(again.empty()) << read_file(base_ / "err.txt");
  keys(again, "F11");
  EXPECT_TRUE(shows_fitted(std::stoul(again), 1024, 600)) << "not full screen";
  keys(again, "x");
  EXPECT_EQ(wait_exit(program_, 10000), 0);
  program_ = -1;
}

// Full screen on a 1920x1080 monitor, where every scan line is 2.7 window rows: while the roster
// bounces, each picture the window shows is, pixel for pixel, one of the bounce's frames as the
// headless host scans it out, scaled sharply to 1440x1080 between black bars.
TEST_F(WindowScreen, FullScreenAt1920x1080ShowsTheBounceExactly) {
  if (!fs::exists(bin_dir() / "rosterview-window")) GTEST_SKIP() << "rosterview-window is not built";
  // Every frame of a bounce down and up, once each.
  HeadlessHost headless;
  headless.key(ms_to_ticks(11000), keys::ENTER);
  ASSERT_EQ(headless.run(run_roster_viewer), 0);
  std::vector<DisplayState> bounce;
  for (const auto& f : headless.frames) {
    DisplayState d = f.display;
    if (std::none_of(bounce.begin(), bounce.end(), [&](const DisplayState& seen) { return seen == d; }))
      bounce.push_back(d);
  }
  ASSERT_GT(bounce.size(), 300u);

  START_DISPLAY("1920x1080x24", true);
  const std::string window = start("rosterview-window");
  ASSERT_FALSE(window.empty()) << read_file(base_ / "err.txt");
  const unsigned long id = std::stoul(window);
  keys(window, "F11");
  ASSERT_TRUE(shows_fitted(id, 1920, 1080)) << "not full screen";
  const PictureRect fit = fit_4_3(1920, 1080);
  ASSERT_EQ(fit.w, 1440);
  XClient x;
  ASSERT_TRUE(x.ok());
  // A picture read while the window takes the next one may mix the two: a few tries each.
  SharpScaler scaler(fit.w, fit.h);
  std::vector<std::uint32_t> want(std::size_t(fit.w) * std::size_t(fit.h));
  int matched = 0;
  for (int tries = 0; tries < 20 && matched < 3; ++tries) {
    const auto shot = x.pixels(id, fit.x, fit.y, fit.w, fit.h);
    ASSERT_EQ(shot.size(), want.size());
    for (const DisplayState& d : bounce) {
      const Frame frame = render_frame(d, 0);
      scaler.scale(frame.pixels.data(), Frame::WIDTH, want.data(), fit.w);
      if (shot == want) {
        ++matched;
        break;
      }
    }
  }
  EXPECT_GE(matched, 3) << "the window's pictures are not the bounce's frames scaled";
  keys(window, "x");
  EXPECT_EQ(wait_exit(program_, 10000), 0);
  program_ = -1;
}

// Ctrl+Shift+V and Shift+Insert paste the clipboard, the middle button the primary selection,
// as the other hosts paste: each line end one Enter, control characters (NUL, Tab) and what code
// page 437 lacks dropped one by one, and more keys than the BIOS buffer holds typed in order,
// keys typed after the pastes after them.
TEST_F(WindowScreen, PastesTheClipboardAndThePrimarySelection) {
  if (!fs::exists(bin_dir() / "appform-window")) GTEST_SKIP() << "appform-window is not built";
  if (!on_path("xclip")) GTEST_SKIP() << "xclip is not installed";
  START_DISPLAY("1024x768x24", false);
  const std::string window = start("appform-window");
  ASSERT_FALSE(window.empty()) << read_file(base_ / "err.txt");
  const unsigned long id = std::stoul(window);
  XClient x;
  int w = 0, h = 0;
  ASSERT_TRUE(x.size(id, w, h));
  // The first prompt shows once the title and the form's fade-in are over.
  const PictureRect fit = fit_4_3(w, h);
  ASSERT_TRUE(wait_until(
      [&] {
    const auto px = x.pixels(id, fit.x, fit.y, 10 * 9 * fit.w / 720, 12 * fit.h / 400);
    return std::count_if(px.begin(), px.end(), [](std::uint32_t p) { return p != 0; }) > 50;
      },
      60000));
  select_text("clipboard", std::string("Ada\x01 Love\0lace\r\nPix\tie\r", 23));
  select_text("primary", "Harbour\xE2\x82\xAC St\n");
  ASSERT_EQ(std::system(("xdotool mousemove --window " + window + " 100 100 windowfocus --sync " + window +
                         " key ctrl+shift+v click 2 key shift+Insert type Twelve")
                            .c_str()),
            0);
  keys(window, "Return 5 5 5 2 0 1 4 4 7 7 Return");
  // The file is written whole as the notice comes, and an Enter from then on ends the program.
  const fs::path file = dir_ / "-ZANT.APP";
  const auto written = [&] { return fs::exists(file) ? read_file(file) : std::string(); };
  const auto whole = [&] {
    const std::string text = written();
    return text.ends_with("\r\n") && text.find("Voice Num:") != std::string::npos;
  };
  ASSERT_TRUE(wait_until(whole, 60000)) << written();
  keys(window, "Return");
  EXPECT_TRUE(wait_until([&] { return title(window).find("ended with code 0") != std::string::npos; }))
      << title(window);
  keys(window, "q");
  EXPECT_EQ(wait_exit(program_, 10000), 0);
  program_ = -1;
  EXPECT_EQ(read_file(dir_ / "-ZANT.APP"),
            form_fields::application_file(
                {"Ada Lovelace", "Pixie", "Harbour St", "Ada Lovelace", "Pixie", "Twelve", "5552014477"}));
}

// A display the window cannot draw on is named with the reason, as a missing one is, and the
// run ends with 1 before it touches any file.
TEST_F(WindowScreen, AnEightBitDisplayIsNamedWithItsColourDepth) {
  if (!fs::exists(bin_dir() / "appform-window")) GTEST_SKIP() << "appform-window is not built";
  START_DISPLAY("640x480x8", false);
  const int err = open((base_ / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  program_ = spawn({(bin_dir() / "appform-window").string()}, dir_, -1, err);
  close(err);
  EXPECT_EQ(wait_exit(program_, 30000), 1);
  program_ = -1;
  const std::string said = read_file(base_ / "err.txt");
  EXPECT_NE(said.find("cannot draw on the display"), std::string::npos) << said;
  EXPECT_NE(said.find("colour depth is 8 bits a pixel"), std::string::npos) << said;
  EXPECT_EQ(said.find("render driver"), std::string::npos) << said;
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
