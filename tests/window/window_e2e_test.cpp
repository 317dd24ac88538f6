// SPDX-License-Identifier: GPL-2.0-or-later
// The window builds under Xvfb: screenshots of rosterview-window, appform-window filled in with
// synthetic key presses, its last screen, and every way a run can end.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "appform/appform.h"
#include "platform/render/sharp_scaler.h"
#include "platform/hosts/headless/headless_host.h"
#include "tests/window/processes.h"
#include "tests/window/x_client.h"
#include "tests/window/xvfb.h"
#include "tests/support/keystroke_printer.h"
#include "tests/support/form_fields.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace window_e2e;

class WindowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import"})
      if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // -noreset: between the cases of a table the last client goes, and a server that resets
    // then may turn the next program's connection away on a starved machine.
    xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   "-noreset"},
                  {}, -1);
    const std::string number = xvfb_display_number(fds);
    if (number.empty()) GTEST_SKIP() << "Xvfb did not start";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // SDL's X11 and D-Bus libraries keep allocations to the end of the process; in a
    // sanitizer build that would be reported as our leak.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    // The program runs in run/, which holds nothing but what it writes.
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (program_ > 0) wait_exit(program_, 0);
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
  }
  std::string output() const { return read_file(base_ / "out.txt"); }
  std::string errors() const { return read_file(base_ / "err.txt"); }
  std::string title(const std::string& window) const {
    return run_output("xdotool getwindowname " + window + " 2>/dev/null");
  }
  void press(const std::string& window, const char* key) const {
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window + " key " + key).c_str()), 0);
  }
  // The files the run left in its directory.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Waits until appform's first prompt shows, written once the title and the form's fade-in
  // are over.
  static bool form_shown(const std::string& window) {
    XClient x;
    int w = 0, h = 0;
    if (!x.ok() || !x.size(std::stoul(window), w, h)) return false;
    const PictureRect fit = fit_4_3(w, h);
    return wait_until(
        [&] {
      const auto px = x.pixels(std::stoul(window), fit.x, fit.y, 10 * 9 * fit.w / 720, 12 * fit.h / 400);
      return std::count_if(px.begin(), px.end(), [](std::uint32_t p) { return p != 0; }) > 50;
        },
        60000);
  }
  // Waits until the window is w x h and shows a picture scaled to that size: a picture, and
  // black bars beside it (the picture of the size before reached into them).
  static bool shows_at(const std::string& window, int w, int h) {
    XClient x;
    const PictureRect fit = fit_4_3(w, h);
    return x.ok() && wait_until([&] {
             int now_w = 0, now_h = 0;
             if (!x.size(std::stoul(window), now_w, now_h) || now_w != w || now_h != h) return false;
             const auto px = x.pixels(std::stoul(window), 0, 0, w, h);
             const auto lit = [](std::uint32_t p) { return p != 0; };
             for (int y = 0; y < h; ++y) {
               const auto row = px.begin() + std::ptrdiff_t(y) * w;
               if (std::any_of(row, row + fit.x, lit) || std::any_of(row + fit.x + fit.w, row + w, lit)) return false;
             }
             return std::count_if(px.begin(), px.end(), lit) > 1000;
           });
  }

  // Starts appform-window and types the first field once the title has gone.
  std::string appform_after_row_one() {
    const std::string started = start("appform-window");
    if (started.empty()) return {};
    std::string window = current_window();
    if (!form_shown(window)) return {};
    if (std::system(("xdotool mousemove --window " + window + " 50 50 windowfocus --sync " + window).c_str()) != 0)
      return {};
    if (std::system("xdotool type --delay 40 Ada") != 0 || std::system("xdotool key Return") != 0) return {};
    return window;
  }

  static bool built(const char* binary) { return fs::exists(bin_dir() / binary); }
  bool ended_with(const std::string& window, int code) const {
    return title(window).find("ended with code " + std::to_string(code)) != std::string::npos;
  }

  // Starts a window build and returns its window once it is mapped (empty if none shows); its
  // standard output and error go to out.txt and err.txt beside the directory it runs in.
  std::string start(const char* binary) {
    const fs::path exe = bin_dir() / binary;
    if (!fs::exists(exe)) return {};
    const int out = open((dir_ / "../out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((dir_ / "../err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    program_ = spawn({exe.string()}, dir_, out, err);
    close(out);
    close(err);
    std::string window;
    wait_until([&] { return !(window = current_window()).empty(); }, 60000);
    return window;
  }
  // The program's window now: SDL may replace the first one while it picks a renderer.
  std::string current_window() const {
    return run_output("xdotool search --onlyvisible --pid " + std::to_string(program_) + " 2>/dev/null | tail -1");
  }

  // The window's pixels, 8-bit RGB.
  std::vector<std::uint8_t> screenshot(const std::string& window, int w, int h) {
    const fs::path file = dir_ / "shot.rgb";
    if (std::system(("import -window " + window + " -depth 8 rgb:" + file.string() + " 2>/dev/null").c_str()) != 0)
      return {};
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> px{std::istreambuf_iterator<char>(in), {}};
    if (px.size() != std::size_t(w * h * 3)) return {};
    return px;
  }

  pid_t xvfb_ = -1, program_ = -1;
  TempDir temp_{"window-e2e"};
  const fs::path base_ = temp_.path();
  const fs::path dir_ = base_ / "run";
};

// The vertical distance by which picture `b` is picture `a` moved up (negative: down), if the
// two are one picture apart by whole window rows, which in a 400-row window are scan lines.
std::optional<int> vertical_shift(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int w,
                                  int h) {
  const std::ptrdiff_t row = std::ptrdiff_t(w) * 3;
  for (int d = -80; d <= 80; ++d) {
    if (d == 0) continue;
    bool same = true;
    for (int y = std::max(0, -d); same && y < h - std::max(0, d); ++y)
      same = std::equal(b.begin() + y * row, b.begin() + (y + 1) * row, a.begin() + (y + d) * row);
    if (same) return d;
  }
  return std::nullopt;
}

TEST_F(WindowE2E, RosterviewMovesByScanLines) {
  if (!built("rosterview-window")) GTEST_SKIP() << "rosterview-window is not built";
  ASSERT_FALSE(start("rosterview-window").empty()) << "no window shows: " << errors();
  const std::string window = current_window();
  // 720x400: the 4:3 picture is 533x400, one window row to a scan line.
  ASSERT_EQ(std::system(("xdotool windowsize " + window + " 720 400").c_str()), 0);
  ASSERT_TRUE(shows_at(window, 720, 400));
  int moves = 0;
  std::vector<int> shifts;
  for (int i = 0; i < 6; ++i) {
    const auto a = screenshot(window, 720, 400);
    const auto b = screenshot(window, 720, 400);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    ASSERT_GT(std::count_if(a.begin(), a.end(), [](std::uint8_t v) { return v != 0; }), 1000);
    if (a == b) continue;  // both taken within one frame
    const auto d = vertical_shift(a, b, 720, 400);
    ASSERT_TRUE(d.has_value()) << "the second picture is not the first moved by whole scan lines";
    shifts.push_back(*d);
    ++moves;
  }
  EXPECT_GE(moves, 3);
  press(window, "space");
  // The key ends the program, which clears the screen as it ends: with nothing left to read,
  // the window goes with it.
  EXPECT_EQ(wait_exit(program_, 10000), 0);
  program_ = -1;
}

void appform_headless_keys(HeadlessHost& host, const std::vector<std::string>& fields) {
  Ticks at = ms_to_ticks(5000);
  for (const std::string& f : fields) {
    at = host.type(at, f) + ms_to_ticks(100);
    host.key(at, keys::ENTER);
  }
  host.key(at + ms_to_ticks(3000), keys::ENTER);
}

TEST_F(WindowE2E, AppformIsFilledInAndWritesTheSameFileAsTheOtherBuilds) {
  const std::vector<std::string> fields = {"Ada", "Pixie", "Harbour", "ANSI", "Ten", "Twelve", "5552014477"};
  if (!built("appform-window")) GTEST_SKIP() << "appform-window is not built";

  // The same keys on the headless host, in a directory of its own: its file, and its last
  // screen as the window shows it at the size it opens with on this 1024x768 screen, 960x720.
  const fs::path headless_dir = base_ / "headless";
  fs::create_directories(headless_dir);
  const fs::path home = fs::current_path();
  fs::current_path(headless_dir);
  HeadlessHost host;
  appform_headless_keys(host, fields);
  const int code = host.run(appform_main);
  fs::current_path(home);
  ASSERT_EQ(code, 0);
  const std::string from_headless = read_file(headless_dir / "-ZANT.APP");
  const Frame frame = render_frame(host.machine().vga().snapshot_frame(), 0);
  std::vector<std::uint32_t> want(960u * 720u);
  SharpScaler(960, 720).scale(frame.pixels.data(), Frame::WIDTH, want.data(), 960);
  // Pixels of a screenshot that differ from the headless host's last screen.
  const auto differ_from_headless = [&](const std::vector<std::uint8_t>& shot) {
    if (shot.size() != want.size() * 3) return int(want.size());
    int differ = 0;
    for (std::size_t i = 0; i < want.size(); ++i)
      differ += (std::uint32_t(shot[3 * i]) << 16 | std::uint32_t(shot[3 * i + 1]) << 8 | shot[3 * i + 2]) != want[i];
    return differ;
  };
  constexpr int CURSOR_CELL = 12 * 29;  // a cell's pixels here

  // Enter pressed once the notice shows, and typed ahead of its fade-in: either way the window
  // keeps the screen as the program left it.
  for (const bool typed_ahead : {false, true}) {
    SCOPED_TRACE(typed_ahead ? "Enter typed ahead" : "Enter at the notice");
    fs::remove(dir_ / "-ZANT.APP");
    ASSERT_FALSE(start("appform-window").empty()) << "no window shows: " << errors();
    const std::string window = current_window();
    ASSERT_TRUE(form_shown(window)) << "the form does not show";
    ASSERT_EQ(std::system(("xdotool mousemove --window " + window + " 50 50 windowfocus --sync " + window).c_str()), 0);
    for (const std::string& f : fields) {
      ASSERT_EQ(std::system(("xdotool type --delay 40 " + f).c_str()), 0);
      ASSERT_EQ(std::system(typed_ahead && f == fields.back() ? "xdotool key --delay 5 Return Return"
                                                              : "xdotool key --delay 40 Return"),
                0);
    }
    if (!typed_ahead) {
      // The notice has faded in: the headless host's last screen but for the cursor, which is
      // one line higher until Enter and may blink.
      std::vector<std::uint8_t> notice;
      EXPECT_TRUE(wait_until([&] {
        return differ_from_headless(notice = screenshot(window, 960, 720)) <= 2 * CURSOR_CELL;
      })) << differ_from_headless(notice)
          << " pixels differ from the notice";
      ASSERT_EQ(std::system("xdotool key Return"), 0);
    }
    // After Enter the program has ended, and the notice stays until a key.
    EXPECT_TRUE(wait_until([&] { return ended_with(window, 0); })) << title(window);
    ASSERT_TRUE(still_running(program_));
    const auto last = screenshot(window, 960, 720);
    ASSERT_FALSE(last.empty());
    EXPECT_LE(differ_from_headless(last), CURSOR_CELL);
    EXPECT_GT(std::count_if(last.begin(), last.end(), [](std::uint8_t v) { return v != 0; }), 5000);
    press(window, "x");
    ASSERT_EQ(wait_exit(program_, 10000), 0);
    program_ = -1;

    const std::string from_window = read_file(dir_ / "-ZANT.APP");
    EXPECT_EQ(from_window, from_headless);
    EXPECT_NE(from_window.find(form_fields::file_line(0, "Ada")), std::string::npos) << from_window;
    EXPECT_NE(from_window.find(form_fields::file_line(form_fields::COUNT - 1, "5552014477")), std::string::npos)
        << from_window;
  }
}

// Without a display the program says so at once, naming itself and what stood in the way of
// each display that is set, and touches nothing; SDL's headless video drivers would otherwise
// run it unseen.
TEST_F(WindowE2E, WithoutADisplayItSaysWhyAndTouchesNothing) {
  // A display number no X server here has, and Wayland sockets that are missing or refuse.
  int free_number = 900;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(free_number))) ++free_number;
  const std::string unreachable = ":" + std::to_string(free_number);
  const fs::path runtime = base_ / "xdg";
  fs::create_directories(runtime);
  const int refusing = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(refusing, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string refusing_path = (runtime / "wayland-refusing").string();
  ASSERT_LT(refusing_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, refusing_path.c_str());
  ASSERT_EQ(bind(refusing, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);  // bound, never listening

  const struct {
    const char* binary;
    std::string display, wayland;
    bool runtime_dir;
    std::vector<std::string> said;
  } cases[] = {
      {"appform-window", "", "", false, {"no display is set (DISPLAY and WAYLAND_DISPLAY are both unset)"}},
      {"rosterview-window", "", "", true, {"no display is set"}},
      {"appform-window", unreachable, "", false, {"the X display " + unreachable + " cannot be reached"}},
      {"appform-window",
       "",
       "wayland-none",
       true,
       {"the Wayland display wayland-none has no socket (no " + (runtime / "wayland-none").string() + ")"}},
      {"appform-window",
       "",
       "wayland-none",
       false,
       {"WAYLAND_DISPLAY is wayland-none, but XDG_RUNTIME_DIR, the folder of its socket, is not set"}},
      {"appform-window",
       "",
       "wayland-refusing",
       true,
       {"the Wayland display wayland-refusing cannot be reached (" + refusing_path + ": Connection refused)"}},
      {"rosterview-window",
       unreachable,
       "wayland-none",
       true,
       {"the X display " + unreachable + " cannot be reached; and the Wayland display wayland-none has no socket"}},
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.binary) + " DISPLAY=" + c.display + " WAYLAND_DISPLAY=" + c.wayland +
                              (c.runtime_dir ? " with" : " without") + " XDG_RUNTIME_DIR";
    const fs::path exe = bin_dir() / c.binary;
    if (!fs::exists(exe)) GTEST_SKIP() << c.binary << " is not built";
    std::vector<std::string> argv =
        {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "XDG_RUNTIME_DIR", "-u", "SDL_VIDEODRIVER"};
    if (!c.display.empty()) argv.push_back("DISPLAY=" + c.display);
    if (!c.wayland.empty()) argv.push_back("WAYLAND_DISPLAY=" + c.wayland);
    if (c.runtime_dir) argv.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    argv.push_back(exe.string());
    const int err = open((base_ / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = spawn(argv, dir_, -1, err);
    close(err);
    const int code = wait_exit(pid, 10000);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(code, 1) << label;
    EXPECT_LT(took, std::chrono::seconds(2)) << label;
    const std::string said = errors();
    EXPECT_EQ(said.rfind(std::string(c.binary) + ": needs a display for its window, and ", 0), 0u)
        << label << ": " << said;
    for (const std::string& part : c.said) EXPECT_NE(said.find(part), std::string::npos) << label << ": " << said;
    // Only an X display that is reached and then refused would be SDL's to explain.
    EXPECT_EQ(said.find("not available"), std::string::npos) << label << ": " << said;
    EXPECT_EQ(said.find("driver"), std::string::npos) << label << ": " << said;
    EXPECT_TRUE(files().empty()) << label;
  }
  close(refusing);
}

// A read-only application file: the run-time error line on the terminal and on the window's
// last screen, which stays until a key, and the error's code.
TEST_F(WindowE2E, AReadOnlyFileShowsTheErrorLineAndEndsWithItsCode) {
  std::ofstream(dir_ / "-ZANT.APP") << "earlier\r\n";
  fs::permissions(dir_ / "-ZANT.APP", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  if (!built("appform-window")) GTEST_SKIP() << "appform-window is not built";
  const std::string window = appform_after_row_one();
  ASSERT_FALSE(window.empty()) << "no window shows, or no keys reach it: " << errors();
  EXPECT_TRUE(wait_until([&] { return ended_with(window, 5); })) << title(window);
  ASSERT_TRUE(still_running(program_));
  EXPECT_NE(output().find("Runtime error 005 at "), std::string::npos) << output();

  // The window's top text row against the headless host's after the same keys, scaled alike.
  ASSERT_EQ(std::system(("xdotool windowsize " + window + " 720 400").c_str()), 0);
  const fs::path home = fs::current_path();
  const fs::path headless_dir = base_ / "headless";
  fs::create_directories(headless_dir);
  fs::copy_file(dir_ / "-ZANT.APP", headless_dir / "-ZANT.APP");
  fs::current_path(headless_dir);
  HeadlessHost host;
  host.key(host.type(ms_to_ticks(5000), "Ada") + ms_to_ticks(100), keys::ENTER);
  const int code = host.run(appform_main);
  fs::current_path(home);
  ASSERT_EQ(code, 5);
  ASSERT_NE(host.screen_row(0).find("Runtime error 005 at "), std::string::npos) << host.screen_row(0);
  const Frame frame = render_frame(host.machine().vga().snapshot_frame(), 0);
  const PictureRect fit = fit_4_3(720, 400);
  std::vector<std::uint32_t> want(std::size_t(fit.w) * std::size_t(fit.h));
  SharpScaler(fit.w, fit.h).scale(frame.pixels.data(), Frame::WIDTH, want.data(), fit.w);
  // The resized window is redrawn a frame or more later.
  std::vector<std::uint8_t> shot;
  const auto top_row_matches = [&] {
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < fit.w; ++x) {
        const std::size_t at = (std::size_t(y + fit.y) * 720 + std::size_t(x + fit.x)) * 3;
        const std::uint32_t got = std::uint32_t(shot[at]) << 16 | std::uint32_t(shot[at + 1]) << 8 | shot[at + 2];
        if (got != want[std::size_t(y) * std::size_t(fit.w) + std::size_t(x)]) return false;
      }
    return true;
  };
  wait_until([&] { return !(shot = screenshot(window, 720, 400)).empty() && top_row_matches(); });
  ASSERT_FALSE(shot.empty());
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < fit.w; ++x) {
      const std::size_t at = (std::size_t(y + fit.y) * 720 + std::size_t(x + fit.x)) * 3;
      const std::uint32_t got = std::uint32_t(shot[at]) << 16 | std::uint32_t(shot[at + 1]) << 8 | shot[at + 2];
      ASSERT_EQ(got, want[std::size_t(y) * std::size_t(fit.w) + std::size_t(x)]) << "at " << x << ", " << y;
    }
  }

  press(window, "Return");
  EXPECT_EQ(wait_exit(program_, 10000), 5);
  program_ = -1;
  EXPECT_EQ(read_file(dir_ / "-ZANT.APP"), "earlier\r\n");
}

// Closing the window is the break key, however often the close comes and whenever: the program
// ends with 255 and the window goes at once. A window destroyed under it (0 closes) counts the same.
TEST_F(WindowE2E, ClosingTheWindowIsAlwaysABreak) {
  const struct {
    const char* binary;
    int after_ms, times;
  } cases[] = {{"rosterview-window", 800, 1}, {"rosterview-window", 800, 2}, {"rosterview-window", 300, 5},
               {"appform-window", 1500, 1},   {"appform-window", 1500, 3},   {"appform-window", 6000, 2},
               {"rosterview-window", 800, 0}, {"appform-window", 6000, 0}};
  for (const auto& c : cases) {
    const std::string label =
        std::string(c.binary) + " after " + std::to_string(c.after_ms) + " ms, " + std::to_string(c.times) + " times";
    if (!built(c.binary)) GTEST_SKIP() << c.binary << " is not built";
    ASSERT_FALSE(start(c.binary).empty()) << label << ": no window shows: " << errors();
    pause_ms(c.after_ms);
    const std::string window = current_window();
    if (c.times == 0) {  // destroyed from outside, as xkill or a window manager may
      ASSERT_EQ(std::system(("xdotool windowclose " + window).c_str()), 0) << label;
    } else {
      ASSERT_TRUE(ask_window_to_close(std::stoul(window), c.times)) << label;
    }
    EXPECT_EQ(wait_exit(program_, 10000), 255) << label << ": " << errors();
    program_ = -1;
    EXPECT_EQ(errors().find("X Error"), std::string::npos) << label << ": " << errors();
  }
}

// A key reaches the screen at once, whenever it comes between the host's frames and wake-ups:
// letters typed into the first field at random gaps, each shown within 60 ms.
TEST_F(WindowE2E, EveryKeyShowsAtOnce) {
  if (!built("appform-window")) GTEST_SKIP() << "appform-window is not built";
  const std::string started = start("appform-window");
  ASSERT_FALSE(started.empty()) << "no window shows: " << errors();
  XClient x;
  ASSERT_TRUE(x.ok());
  const unsigned long window = std::stoul(current_window());
  int w = 0, h = 0;
  ASSERT_TRUE(x.size(window, w, h));
  const PictureRect fit = fit_4_3(w, h);
  const auto column_x = [&](int column) { return fit.x + column * 9 * fit.w / 720; };
  const auto scan_y = [&](int line) { return fit.y + line * fit.h / 400; };
  ASSERT_TRUE(form_shown(current_window())) << "the form does not show";
  ASSERT_TRUE(x.focus(window));
  // The upper scan lines of the field's cells: the letters, without the blinking cursor below them.
  const auto field = [&] {
    return x.pixels(window, column_x(12), scan_y(1), column_x(40) - column_x(12), scan_y(11) - scan_y(1));
  };
  std::mt19937 random(20261224);
  std::vector<double> late_ms;
  double slowest = 0;
  for (char c : std::string("thequickbrownfoxjumps")) {
    pause_ms(std::uniform_int_distribution<int>(0, 300)(random));
    const auto before = field();
    ASSERT_FALSE(before.empty());
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(x.type_letter(c));
    std::vector<std::uint32_t> now;
    const bool shown = wait_until([&] { return (now = field()) != before; }, 2000, 1);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
    ASSERT_TRUE(shown) << "'" << c << "' never shows";
    slowest = std::max(slowest, ms);
    if (ms > 60) late_ms.push_back(ms);
  }
  EXPECT_TRUE(late_ms.empty()) << late_ms.size() << " of 21 keys took over 60 ms; the slowest " << slowest << " ms";
  ASSERT_TRUE(ask_window_to_close(window, 1));
  EXPECT_EQ(wait_exit(program_, 10000), 255);
  program_ = -1;
}

// A close at any moment of the title, its fades and its hold included, ends the run with 255:
// 30 runs, closed at spread-out times, six at a time on the one display.
TEST_F(WindowE2E, ACloseDuringTheTitleAlwaysBreaks) {
  const fs::path exe = bin_dir() / "appform-window";
  if (!fs::exists(exe)) GTEST_SKIP() << "appform-window is not built";
  constexpr int RUNS = 30, AT_ONCE = 6;
  std::vector<std::string> failures;
  for (int first = 0; first < RUNS; first += AT_ONCE) {
    struct Run {
      pid_t pid = -1;
      fs::path dir;
      std::string window;
      int after_ms = 0;
    };
    std::vector<Run> runs(AT_ONCE);
    for (int i = 0; i < AT_ONCE; ++i) {
      Run& r = runs[std::size_t(i)];
      r.dir = base_ / ("title" + std::to_string(first + i));
      fs::create_directories(r.dir);
      r.pid = spawn({exe.string()}, r.dir);
      // From the first fade to the form's fade-in: 0.1 s to 4.6 s after the window shows.
      r.after_ms = 100 + (first + i) * 4500 / (RUNS - 1);
    }
    for (Run& r : runs) {
      const std::string pid = std::to_string(r.pid);
      wait_until(
          [&] {
        return !(r.window = run_output("xdotool search --onlyvisible --pid " + pid + " 2>/dev/null | tail -1")).empty();
          },
          60000);
    }
    const auto shown = std::chrono::steady_clock::now();
    for (Run& r : runs) {
      std::this_thread::sleep_until(shown + std::chrono::milliseconds(r.after_ms));
      if (r.window.empty() || !ask_window_to_close(std::stoul(r.window), 1))
        failures.push_back("run " + std::to_string(r.after_ms) + " ms: no window to close");
    }
    for (Run& r : runs) {
      const int code = wait_exit(r.pid, 15000);
      if (code != 255)
        failures.push_back("closed after " + std::to_string(r.after_ms) + " ms: " + std::to_string(code));
      if (!fs::is_empty(r.dir)) failures.push_back("closed after " + std::to_string(r.after_ms) + " ms: left a file");
    }
  }
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

// The display server goes away after the first row: a message, the unfinished file removed, 1.
TEST_F(WindowE2E, ALostDisplayEndsWithAMessageAndNoUnfinishedFile) {
  std::ofstream(dir_ / "-ZANT.APP") << "earlier\r\n";
  if (!built("appform-window")) GTEST_SKIP() << "appform-window is not built";
  const std::string window = appform_after_row_one();
  ASSERT_FALSE(window.empty()) << "no window shows, or no keys reach it: " << errors();
  ASSERT_TRUE(wait_until([&] { return files().size() == 2u; })) << "no unfinished file beside the earlier one";
  kill(xvfb_, SIGKILL);
  waitpid(xvfb_, nullptr, 0);
  xvfb_ = -1;
  EXPECT_EQ(wait_exit(program_, 10000), 1);
  program_ = -1;
  EXPECT_NE(errors().find("connection to the display was lost"), std::string::npos) << errors();
  EXPECT_EQ(files(), std::vector<std::string>{"-ZANT.APP"});
  EXPECT_EQ(read_file(dir_ / "-ZANT.APP"), "earlier\r\n");
}

// A hang-up after the first row: the unfinished file goes, the earlier one stays as it was, and
// the process ends of the signal.
TEST_F(WindowE2E, HangUpAfterRowOneLeavesTheEarlierFile) {
  std::ofstream(dir_ / "-ZANT.APP") << "earlier\r\n";
  if (!built("appform-window")) GTEST_SKIP() << "appform-window is not built";
  const std::string window = appform_after_row_one();
  ASSERT_FALSE(window.empty()) << "no window shows, or no keys reach it: " << errors();
  ASSERT_TRUE(wait_until([&] { return files().size() == 2u; }))
      << "the unfinished file is beside the earlier one while the form runs";
  kill(program_, SIGHUP);
  const auto status = wait_status(program_, 10000);
  program_ = -1;
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << *status;
  EXPECT_EQ(files(), std::vector<std::string>{"-ZANT.APP"});
  EXPECT_EQ(read_file(dir_ / "-ZANT.APP"), "earlier\r\n");
}

}  // namespace
