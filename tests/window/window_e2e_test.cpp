// The window builds under Xvfb: screenshots of rosterview-window, and appform-window filled in
// with synthetic key presses.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "appform/appform.h"
#include "platform/hosts/headless/headless_host.h"

namespace {

namespace fs = std::filesystem;

bool on_path(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

fs::path bin_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

pid_t spawn(const std::vector<std::string>& argv, const fs::path& cwd = {}, int out_fd = -1) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out_fd >= 0 ? out_fd : null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

int wait_exit(pid_t pid, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pause_ms(20);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -2;
}

class WindowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import"})
      if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                  {}, -1);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) GTEST_SKIP() << "Xvfb did not start";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // SDL's X11 and D-Bus libraries keep allocations to the end of the process; in a
    // sanitizer build that would be reported as our leak.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    dir_ = fs::temp_directory_path() / ("window_e2e_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (program_ > 0) wait_exit(program_, 0);
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Starts a window build and returns its window once it is mapped.
  std::string start(const char* binary) {
    const fs::path exe = bin_dir() / binary;
    if (!fs::exists(exe)) return {};
    program_ = spawn({exe.string()}, dir_);
    std::string window;
    for (int i = 0; i < 250 && window.empty(); ++i) {
      window = current_window();
      if (window.empty()) pause_ms(20);
    }
    return window;
  }
  // The program's window now: SDL may replace the first one while it picks a renderer.
  std::string current_window() const {
    return run_output("xdotool search --onlyvisible --pid " + std::to_string(program_) + " 2>/dev/null | tail -1");
  }

  // The window's pixels, 8-bit RGB.
  std::vector<std::uint8_t> screenshot(const std::string& window, int w, int h) {
    const fs::path file = dir_ / "shot.rgb";
    if (std::system(("import -window " + window + " -depth 8 rgb:" + file.string() + " 2>/dev/null").c_str()) != 0) return {};
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> px{std::istreambuf_iterator<char>(in), {}};
    if (px.size() != std::size_t(w * h * 3)) return {};
    return px;
  }

  pid_t xvfb_ = -1, program_ = -1;
  fs::path dir_;
};

// The vertical distance by which picture `b` is picture `a` moved up (negative: down), if the
// two are one picture apart by whole window rows, which in a 400-row window are scan lines.
std::optional<int> vertical_shift(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int w, int h) {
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
  if (start("rosterview-window").empty()) GTEST_SKIP() << "rosterview-window is not built or shows no window";
  pause_ms(500);
  const std::string window = current_window();
  // 720x400: the 4:3 picture is 533x400, one window row to a scan line.
  ASSERT_EQ(std::system(("xdotool windowsize " + window + " 720 400").c_str()), 0);
  pause_ms(500);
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
  ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window + " key space").c_str()), 0);
  EXPECT_EQ(wait_exit(program_, 5000), 0);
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
  if (start("appform-window").empty()) GTEST_SKIP() << "appform-window is not built or shows no window";
  pause_ms(5000);  // title, its fades
  const std::string window = current_window();
  ASSERT_EQ(std::system(("xdotool mousemove --window " + window + " 50 50 windowfocus --sync " + window).c_str()), 0);
  for (const std::string& f : fields) {
    ASSERT_EQ(std::system(("xdotool type --delay 40 " + f).c_str()), 0);
    ASSERT_EQ(std::system("xdotool key --delay 40 Return"), 0);
  }
  pause_ms(3000);  // the notice fades in
  ASSERT_EQ(std::system("xdotool key Return"), 0);
  ASSERT_EQ(wait_exit(program_, 10000), 0);
  program_ = -1;
  std::ifstream window_file(dir_ / "-ZANT.APP", std::ios::binary);
  const std::string from_window{std::istreambuf_iterator<char>(window_file), {}};

  // The same keys on the headless host, in a directory of its own.
  const fs::path headless_dir = dir_ / "headless";
  fs::create_directories(headless_dir);
  const fs::path home = fs::current_path();
  fs::current_path(headless_dir);
  HeadlessHost host;
  appform_headless_keys(host, fields);
  const int code = host.run(appform_main);
  fs::current_path(home);
  ASSERT_EQ(code, 0);
  std::ifstream headless_file(headless_dir / "-ZANT.APP", std::ios::binary);
  const std::string from_headless{std::istreambuf_iterator<char>(headless_file), {}};

  EXPECT_EQ(from_window, from_headless);
  EXPECT_NE(from_window.find("Real Name: Ada\r\n"), std::string::npos) << from_window;
  EXPECT_NE(from_window.find("Voice Num: (555) 201-4477\r\n"), std::string::npos) << from_window;
}

}  // namespace
