// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal builds run in a pseudo-terminal whose output is read by libvterm.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include "platform/hosts/terminal/key_decoder.h"
#include "tests/terminal/pty_run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "programs_version.h"
#include "tests/support/form_fields.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
const std::string BIN = TERMINAL_TEST_BIN_DIR;

std::string read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class TerminalEndToEnd : public ::testing::Test {
 protected:
  static void expect_sane(const PtyRun& run) {
    const termios t = run.modes();
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ISIG);
    EXPECT_TRUE(t.c_oflag & OPOST);
    // The modes the run turned on are off again, after its last frame.
    const std::string& out = run.raw();
    const std::size_t tail = out.rfind("\x1b[?2026l");
    ASSERT_NE(tail, std::string::npos);
    for (const char* mode : {"\x1b[0m", "\x1b[?7h", "\x1b[?2004l", "\x1b[?25h"}) {
      EXPECT_NE(out.find(mode, out.rfind("\x1b[?7l")), std::string::npos) << "missing restore of " << mode + 1;
    }
  }

  TempDir temp_{"terminal-e2e"};
  const fs::path dir_ = temp_.path();
};

const std::string APPFORM = BIN + "/appform";
const std::string PROBE = BIN + "/terminal_probe";

// In a terminal a row short of the screen and in one of its size alike: the prompt comes on
// the line right below "Press Enter", not below the blank rows the program's cursor went on to.
TEST_F(TerminalEndToEnd, AppformFilledInWritesTheFileAndLeavesTheLastScreen) {
  if (!fs::exists(APPFORM)) GTEST_SKIP() << "appform not built";
  for (const int rows : {24, 25}) {
    SCOPED_TRACE(::testing::Message() << "80x" << rows);
    const fs::path dir = dir_ / std::to_string(rows);
    fs::create_directories(dir);
    PtyRun::Options o;
    o.rows = rows;
    PtyRun run({APPFORM}, dir, o);
    ASSERT_TRUE(run.wait_for_text("Real Name:"));
    for (const char* field : {"Jane Doe", "JD", "12 Main", "ANS", "Five", "Lots"}) {
      run.send(std::string(field) + "\r");
    }
    run.send("5551234567\r");
    ASSERT_TRUE(run.wait_for_text("Press Enter")) << run.screen_text();
    EXPECT_EQ(read_all(dir / "-ZANT.APP"),
              form_fields::application_file({"Jane Doe", "JD", "12 Main", "ANS", "Five", "Lots", "5551234567"}));
    run.send("\r");
    const int status = run.wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(run.row_of("Ok now you have to UL"), 0) << "the last screen stays in place\n" << run.screen_text();
    const int press = run.row_of("Press Enter");
    ASSERT_GT(press, 0);
    EXPECT_EQ(run.cursor().col, 0);
    EXPECT_EQ(run.cursor().row, press + 1) << "the prompt on the line below, with no gap\n" << run.screen_text();
    expect_sane(run);
  }
}

// The notice ended by an Enter typed ahead of its fade-in: the run ends within a frame, and the
// terminal shows the notice as the program left it, faded in, not the picture of the frame
// before.
TEST_F(TerminalEndToEnd, ATypedAheadEndShowsTheNoticeAsTheProgramLeftIt) {
  if (!fs::exists(APPFORM)) GTEST_SKIP() << "appform not built";
  PtyRun run({APPFORM}, dir_);
  ASSERT_TRUE(run.wait_for_text("Real Name:"));
  run.send("Jane Doe\rJD\r12 Main\rANS\rFive\rLots\r5551234567\r\r");
  const int status = run.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const int press = run.row_of("Press Enter");
  ASSERT_GE(press, 0) << run.screen_text();
  const VTermScreenCell cell = run.cell(static_cast<int>(run.row(press).find("Press Enter")), press);
  ASSERT_TRUE(VTERM_COLOR_IS_RGB(&cell.fg));
  EXPECT_GT(std::max({cell.fg.rgb.red, cell.fg.rgb.green, cell.fg.rgb.blue}), 128) << "shown faded";
}

// A failed create's error line stays on the screen after the exit, nothing scrolls, and the
// prompt goes on the line below it, in every terminal size.
TEST_F(TerminalEndToEnd, AFailedCreateLeavesItsErrorLineAndThePromptBelowIt) {
  if (!fs::exists(APPFORM)) GTEST_SKIP() << "appform not built";
  for (auto [rows, cols] : {std::pair{24, 80}, std::pair{25, 80}, std::pair{40, 100}, std::pair{20, 60}}) {
    SCOPED_TRACE(::testing::Message() << cols << "x" << rows);
    const fs::path dir = dir_ / std::to_string(rows);
    fs::create_directories(dir);
    { std::ofstream(dir / "-ZANT.APP", std::ios::binary) << "earlier application\r\n"; }
    fs::permissions(dir / "-ZANT.APP", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    PtyRun::Options o;
    o.rows = rows;
    o.cols = cols;
    PtyRun run({APPFORM}, dir, o);
    ASSERT_TRUE(run.wait_for_text("Real Name:")) << run.screen_text();
    const int form_row = run.row_of("Real Name:");
    EXPECT_EQ(run.screen_text().find("does not fit"), std::string::npos) << run.screen_text();
    run.send("Jane\r");
    const int status = run.wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
    const int error_row = run.row_of("Runtime error 005");
    ASSERT_GE(error_row, 0) << run.screen_text();
    EXPECT_EQ(run.row_of("Real Name:"), form_row) << "nothing scrolled\n" << run.screen_text();
    EXPECT_EQ(run.cursor().col, 0);
    EXPECT_EQ(run.cursor().row, error_row + 1) << "no gap above the prompt";
    EXPECT_TRUE(run.blank_from(run.cursor().row)) << "nothing left below the prompt\n" << run.screen_text();
    EXPECT_TRUE(run.scrollback().empty()) << run.scrollback().front();
    expect_sane(run);
  }
}

// Starting pushes only the shell's own lines into the scrollback; a stop and a continue push
// nothing, and whatever modes the shell put back meanwhile, Enter is Enter again after. (A
// stop by Ctrl-Z needs a shell's job control: a session leader's own stop is discarded.)
TEST_F(TerminalEndToEnd, StopAndContinueKeepTheScrollbackAndPutTheModesBack) {
  if (!fs::exists(APPFORM)) GTEST_SKIP() << "appform not built";
  PtyRun::Options o;
  o.shell_screen = "$ first\r\nsome output\r\n$ appform\r\n";
  PtyRun run({APPFORM}, dir_, o);
  ASSERT_TRUE(run.wait_for_text("Real Name:"));
  const std::vector<std::string> shell_lines{"$ first", "some output", "$ appform"};
  EXPECT_EQ(run.scrollback(), shell_lines);
  termios cooked = run.modes();
  cooked.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
  cooked.c_iflag |= ICRNL;
  cooked.c_oflag |= OPOST;

  run.signal(SIGSTOP);
  ASSERT_TRUE(run.wait_stopped());
  // The shell puts its own modes back, then continues the job; typing starts once it is
  // back (bytes that come before are cooked by the terminal already).
  const std::size_t before = run.raw().size();
  run.set_modes(cooked);
  run.signal(SIGCONT);
  ASSERT_TRUE(run.wait_for([&] { return run.raw().find("\x1b[?2004h", before) != std::string::npos; }));
  run.send("Jane\r");
  ASSERT_TRUE(run.wait_for_text("Alias:")) << "Enter ended the field\n" << run.screen_text();
  const std::string screen = run.screen_text();
  EXPECT_NE(run.row(0).find("Jane"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Jane"), screen.rfind("Jane")) << "typed keys are not echoed\n" << screen;
  EXPECT_EQ(run.scrollback(), shell_lines);
  run.send("\x03");
  const int status = run.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  expect_sane(run);
}

// Ctrl-Z and fg need a shell's job control, so this one runs in tmux with bash: the stop and
// the continue push nothing into the scrollback, and the form carries on as it was.
TEST_F(TerminalEndToEnd, CtrlZAndFgInAShellPushNothingAndCarryOn) {
  if (!fs::exists(APPFORM)) GTEST_SKIP() << "appform not built";
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
  const std::string socket = "appform-e2e-" + std::to_string(::getpid());
  const std::string tmux = "tmux -L " + socket + " -f /dev/null ";
  auto sh = [](const std::string& cmd) { return std::system(cmd.c_str()); };
  auto capture = [&](const std::string& what) {
    const fs::path out = dir_ / "capture.txt";
    sh(tmux + "display -p -t e2e '" + what + "' > " + out.string() + " 2>/dev/null");
    std::string text = read_all(out);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };
  auto screen = [&] {
    const fs::path out = dir_ / "screen.txt";
    sh(tmux + "capture-pane -p -t e2e > " + out.string() + " 2>/dev/null");
    return read_all(out);
  };
  // Up to 30 s and more: a loaded machine only makes the wait longer.
  auto wait_screen_until = [&](const std::function<bool(const std::string&)>& done) {
    for (int i = 0; i < 600; ++i) {
      if (done(screen())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  auto wait_screen = [&](const std::string& text) {
    return wait_screen_until([&](const std::string& shown) { return shown.find(text) != std::string::npos; });
  };
  struct Server {
    std::string kill;
    ~Server() { [[maybe_unused]] int rc = std::system(kill.c_str()); }
  } server{tmux + "kill-server 2>/dev/null"};
  // No history file: a shell that writes one as the server goes would race the clean-up.
  ASSERT_EQ(sh(tmux + "new-session -d -s e2e -x 80 -y 24 'env -i TERM=tmux-256color HOME=/nonexistent HISTFILE=" +
               " PS1=PROMPT: bash --norc --noprofile -i'"),
            0);
  ASSERT_TRUE(wait_screen("PROMPT:"));
  sh(tmux + "send-keys -t e2e 'cd " + dir_.string() + " && clear && " + APPFORM + "' Enter");
  ASSERT_TRUE(wait_screen("Real Name:")) << screen();
  sh(tmux + "send-keys -t e2e Jane Enter");
  ASSERT_TRUE(wait_screen("Alias:")) << screen();
  const std::string history = capture("#{history_size}");
  sh(tmux + "send-keys -t e2e C-z");
  ASSERT_TRUE(wait_screen("Stopped")) << screen();
  sh(tmux + "send-keys -t e2e fg Enter");
  // Typing waits for the form drawn again, which comes after the program's own modes are
  // back: keys sent before would be cooked by the shell's modes.
  ASSERT_TRUE(wait_screen_until([](const std::string& shown) {
    return shown.find("Alias:") != std::string::npos && shown.find("Stopped") == std::string::npos;
  })) << screen();
  sh(tmux + "send-keys -t e2e JD Enter");
  ASSERT_TRUE(wait_screen("Address:")) << screen();
  EXPECT_EQ(capture("#{history_size}"), history) << "the stop and the continue pushed lines into the scrollback";
  const std::string shown = screen();
  EXPECT_EQ(shown.find("Stopped"), std::string::npos) << "the form is drawn again whole\n" << shown;
  EXPECT_NE(shown.find("Jane"), std::string::npos) << shown;
  sh(tmux + "send-keys -t e2e C-c");
  ASSERT_TRUE(wait_screen("PROMPT:")) << screen();
}

// In a terminal one row short, the bounce shows the picture's footer at some point, and no
// bar covers the picture.
TEST_F(TerminalEndToEnd, RosterviewIn24RowsShowsEveryRowIncludingTheFooter) {
  const std::string ROSTERVIEW = BIN + "/rosterview";
  if (!fs::exists(ROSTERVIEW)) GTEST_SKIP() << "rosterview not built";
  PtyRun::Options o;
  o.rows = 24;
  PtyRun run({ROSTERVIEW}, dir_, o);
  bool header = false, footer = false;
  run.wait_for(
      [&] {
    const std::string screen = run.screen_text();
    EXPECT_EQ(screen.find("does not fit"), std::string::npos);
    header = header || screen.find("Founders") != std::string::npos;
    footer = footer || screen.find("Last Update") != std::string::npos;
    return header && footer;
      },
      60000);
  EXPECT_TRUE(header);
  EXPECT_TRUE(footer) << run.screen_text();
  run.send("q");
  const int status = run.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expect_sane(run);
}

// A viewer built from a picture imported from an ANSI file (tests/rosterview/
// imported_roster.ans) shows that picture: over one bounce every one of its 46 rows comes
// into view, each where the picture has it, with its text where the file's cursor moves put it.
TEST_F(TerminalEndToEnd, RosterviewBuiltFromAnImportedPictureShowsItsRowsOverOneBounce) {
  const std::string VIEWER = BIN + "/rosterview_imported";
  if (!fs::exists(VIEWER)) GTEST_SKIP() << "rosterview_imported not built";
  auto expected = [](int r) {
    if (r == 10) return std::string(4, ' ') + "row 10";
    if (r == 20) return "row 20" + std::string(74, '=');
    if (r == 30) return "row 30" + std::string(34, ' ') + "right";
    char label[16];
    std::snprintf(label, sizeof label, "row %02d%s", r, r == 46 ? " end" : "");
    return std::string(static_cast<std::size_t>(r % 7 * 3), ' ') + label;
  };
  PtyRun run({VIEWER}, dir_);
  std::set<int> seen;
  bool bottom = false, top_again = false;
  run.wait_for(
      [&] {
    // The picture row on each screen row, from its label; one offset for the whole screen.
    int offset = -1000;
    for (int line = 0; line < 25; ++line) {
      const std::string text = run.row(line);
      const std::size_t at = text.find("row ");
      if (at == std::string::npos || at + 6 > text.size()) continue;
      const int r = std::atoi(text.c_str() + at + 4);
      if (r < 1 || r > 46) continue;
      EXPECT_EQ(text.substr(0, text.find_last_not_of(' ') + 1), expected(r)) << "screen row " << line;
      if (offset == -1000) offset = r - line;
      EXPECT_EQ(r - line, offset) << "screen row " << line << " shows picture row " << r << "\n" << run.screen_text();
      seen.insert(r);
    }
    if (seen.contains(46) && run.row(24).find("row 46") != std::string::npos) bottom = true;
    if (bottom && run.row(0).find("row 01") != std::string::npos) top_again = true;
    return top_again || ::testing::Test::HasFailure();
      },
      60000);
  EXPECT_TRUE(bottom) << run.screen_text();
  EXPECT_TRUE(top_again) << run.screen_text();
  EXPECT_EQ(seen.size(), 46u);
  // Its colours too: row 1 green (SGR 32), row 5 light cyan (SGR 96).
  const VTermScreenCell green = run.cell(3, 0), light_cyan = run.cell(15, 4);
  EXPECT_EQ(std::vector<int>({green.fg.rgb.red, green.fg.rgb.green, green.fg.rgb.blue}), std::vector<int>({0, 170, 0}));
  EXPECT_EQ(std::vector<int>({light_cyan.fg.rgb.red, light_cyan.fg.rgb.green, light_cyan.fg.rgb.blue}),
            std::vector<int>({85, 255, 255}));
  run.send("q");
  const int status = run.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expect_sane(run);
}

// A terminal that stops reading for longer than the final flush waits: the unsent frames go,
// the restore bytes still arrive whole once it reads again.
TEST_F(TerminalEndToEnd, AStalledReaderAtExitStillGetsTheRestoreBytes) {
  PtyRun run({PROBE, "flood"}, dir_);
  ASSERT_TRUE(run.wait_for([&] { return run.raw().size() > 10000; }));
  // Not read from here on: the program's output fills the terminal's buffers.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  run.send("x");
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  const int status = run.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expect_sane(run);
  const std::string& out = run.raw();
  const std::size_t cancel = out.rfind('\x18');
  ASSERT_NE(cancel, std::string::npos) << "a dropped frame is cut off with CAN";
  EXPECT_NE(out.find("\x1b[?7h", cancel), std::string::npos);
}

TEST_F(TerminalEndToEnd, CtrlCMidFormEndsWithCaretCAndKeepsAnEarlierFile) {
  if (!fs::exists(APPFORM)) GTEST_SKIP() << "appform not built";
  { std::ofstream(dir_ / "-ZANT.APP", std::ios::binary) << "earlier application\r\n"; }
  PtyRun run({APPFORM}, dir_);
  ASSERT_TRUE(run.wait_for_text("Real Name:"));
  run.send("Jane\r");
  ASSERT_TRUE(run.wait_for_text("Alias:"));
  run.send("J\x03");
  const int status = run.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(read_all(dir_ / "-ZANT.APP"), "earlier application\r\n");
  const std::string screen = run.screen_text();
  const std::size_t caret = screen.find("^C");
  ASSERT_NE(caret, std::string::npos) << screen;
  // Drawn in the terminal's own colours, readable whatever the palette shows.
  const int r = static_cast<int>(caret / 81), c = static_cast<int>(caret % 81);
  const VTermScreenCell cell = run.cell(c, r);
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
  expect_sane(run);
}

TEST_F(TerminalEndToEnd, RedirectedStandardOutputGetsTheCaretC) {
  if (!fs::exists(APPFORM)) GTEST_SKIP() << "appform not built";
  PtyRun run({APPFORM}, dir_, (dir_ / "out.txt").string());
  ASSERT_TRUE(run.wait_for_text("Real Name:"));
  run.send("\x03");
  const int status = run.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(read_all(dir_ / "out.txt"), "^C\r\n");
  EXPECT_EQ(run.screen_text().find("^C"), std::string::npos);
  expect_sane(run);
}

TEST_F(TerminalEndToEnd, KeysReachTheProgramAsBiosCodes) {
  PtyRun run({PROBE}, dir_);
  ASSERT_TRUE(run.wait_for_text("probe ready"));
  run.send("a\x7f\x1b[A\x1b[1;5D\x1bOP");
  run.send("\x1b");  // a lone Esc, after the wait
  ASSERT_TRUE(run.wait_for_text("97 8 0 72 0 115 0 59 27")) << run.screen_text();
  run.send("\r");
  const int status = run.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expect_sane(run);
}

// Over a slow link an arrow key's bytes may come far apart; a paste may hold anything that
// looks like the start of a terminal report, and still ends at its end marker.
TEST_F(TerminalEndToEnd, SplitSequencesAndPastesWithReportIntroducers) {
  PtyRun run({PROBE}, dir_);
  ASSERT_TRUE(run.wait_for_text("probe ready"));
  run.send("\x1b[");
  // The rest comes in a read of its own, later than a lone Esc would wait.
  ASSERT_TRUE(run.wait_read());
  std::this_thread::sleep_for(std::chrono::nanoseconds(2 * KeyDecoder::ESC_TIMEOUT_NS));
  run.send("A");
  run.send("\x1b[200~a\x1bPb\x1b]c\x1b[201~");
  ASSERT_TRUE(run.wait_for_text("0 72 97 80 98 93 99")) << run.screen_text();
  run.send("\x03");  // still the break key after the paste
  const int status = run.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  expect_sane(run);
}

// The colour codes a run sent: "24-bit", "256" and "16" as they occur.
std::set<std::string> colour_kinds(const std::string& out) {
  std::set<std::string> kinds;
  for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 2)) {
    std::size_t end = at + 2;
    while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';')) ++end;
    if (end >= out.size() || out[end] != 'm') continue;
    std::vector<int> p;
    std::stringstream ss(out.substr(at + 2, end - at - 2));
    for (std::string item; std::getline(ss, item, ';');) p.push_back(item.empty() ? 0 : std::stoi(item));
    for (std::size_t i = 0; i < p.size(); ++i) {
      if ((p[i] == 38 || p[i] == 48) && i + 1 < p.size()) {
        kinds.insert(p[i + 1] == 2 ? "24-bit" : "256");
        i += p[i + 1] == 2 ? 4u : 2u;
      } else if ((p[i] >= 30 && p[i] <= 37) || (p[i] >= 40 && p[i] <= 47) || (p[i] >= 90 && p[i] <= 97) ||
                 (p[i] >= 100 && p[i] <= 107)) {
        kinds.insert("16");
      }
    }
  }
  return kinds;
}

TEST_F(TerminalEndToEnd, ColoursFollowTheTerminalKind) {
  struct Case {
    const char* term;
    const char* colorterm;
    const char* no_color;
    std::set<std::string> kinds;
  };
  const Case cases[] = {
      {"xterm-256color", "truecolor", "", {"24-bit"}},
      {"xterm-256color", "", "", {"256"}},
      {"linux", "", "", {"16"}},
      {"screen", "truecolor", "", {"16"}},  // not the outer terminal's COLORTERM
      {"vt100", "", "", {}},
      {"xterm-256color", "truecolor", "1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.term << " COLORTERM=" << c.colorterm << " NO_COLOR=" << c.no_color);
    PtyRun::Options o;
    o.env = {{"TERM", c.term}, {"COLORTERM", c.colorterm}, {"NO_COLOR", c.no_color}};
    PtyRun run({PROBE}, dir_, o);
    ASSERT_TRUE(run.wait_for_text("probe ready"));
    run.send("\r");
    const int status = run.wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(colour_kinds(run.raw()), c.kinds);
  }
}

TEST_F(TerminalEndToEnd, ATerminalWithoutCursorAddressingIsRefused) {
  for (const char* term : {"dumb", ""}) {
    SCOPED_TRACE(term);
    PtyRun::Options o;
    o.env = {{"TERM", term}};
    PtyRun run({PROBE}, dir_, o);
    const int status = run.wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(run.raw().find("needs a terminal that can move its cursor"), std::string::npos) << run.raw();
    EXPECT_EQ(run.raw().find('\x1b'), std::string::npos) << "nothing drawn";
    EXPECT_TRUE(run.modes().c_lflag & ECHO);
  }
}

// A resize either way redraws at once; a very small terminal gets a notice, wrapped to its
// width, which does not stay behind after the exit.
TEST_F(TerminalEndToEnd, ResizingRedrawsAndTheSmallTerminalNoticeGoesAtExit) {
  PtyRun run({PROBE}, dir_);
  ASSERT_TRUE(run.wait_for_text("probe ready"));
  run.resize(20, 60);
  ASSERT_TRUE(run.wait_for([&] { return run.row_of("probe ready") == 1; })) << run.screen_text();
  run.resize(8, 80);
  ASSERT_TRUE(run.wait_for_text("does not fit")) << run.screen_text();
  EXPECT_EQ(run.row_of("does not fit"), 7);
  run.resize(30, 100);
  ASSERT_TRUE(run.wait_for([&] { return run.row_of("probe ready") == 1 && run.row_of("does not fit") < 0; }))
      << run.screen_text();
  run.resize(8, 40);
  ASSERT_TRUE(run.wait_for_text(" Screen 80x25 does not fit this 40x8")) << run.screen_text();
  EXPECT_EQ(run.row_of("does not fit"), 6) << run.screen_text();
  EXPECT_EQ(run.row(7).substr(0, 10), " terminal ") << run.screen_text();
  run.send("\r");
  const int status = run.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(run.row_of("does not fit"), -1) << run.screen_text();
  EXPECT_EQ(run.row_of("terminal"), -1) << run.screen_text();
  EXPECT_EQ(run.row_of("probe ready"), 1);
  expect_sane(run);
}

// A terminal that never answers a query still gets every frame, a little later.
TEST_F(TerminalEndToEnd, ATerminalThatNeverAnswersStillSeesEveryKey) {
  PtyRun::answers = false;
  struct Restore {
    ~Restore() { PtyRun::answers = true; }
  } restore;
  PtyRun run({PROBE}, dir_);
  ASSERT_TRUE(run.wait_for_text("probe ready"));
  std::string expect;
  for (char c : std::string("abcdef")) {
    run.send(std::string(1, c));
    expect += std::to_string(static_cast<int>(c)) + " ";
    ASSERT_TRUE(run.wait_for_text(expect)) << run.screen_text();
  }
  run.send("\r");
  const int status = run.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expect_sane(run);
}

TEST_F(TerminalEndToEnd, HelpAndVersionPrintAFewLinesAndTouchNothing) {
  if (!fs::exists(APPFORM)) GTEST_SKIP() << "appform not built";
  const std::string version = std::string("appform ") + PROGRAMS_VERSION + "\r\n";
  for (auto [arg, expect] :
       {std::pair<const char*, std::string>{"--help", "cat -- -ZANT.APP"}, {"--version", version}}) {
    SCOPED_TRACE(arg);
    PtyRun run({APPFORM, arg}, dir_);
    const int status = run.wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(run.raw().find(expect), std::string::npos) << run.raw();
    EXPECT_EQ(run.raw().find('\x1b'), std::string::npos) << "no screen drawn";
    EXPECT_TRUE(fs::is_empty(dir_));
  }
}

TEST_F(TerminalEndToEnd, TerminatingSignalsRestoreTheTerminal) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    PtyRun run({PROBE}, dir_);
    ASSERT_TRUE(run.wait_for_text("probe ready"));
    run.signal(sig);
    const int status = run.wait_exit();
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
    if (sig != SIGHUP) expect_sane(run);
    EXPECT_NE(run.screen_text().find("probe ready"), std::string::npos);
  }
}

// Every signal that ends the process, after row 1 of the form: the run ends of that signal,
// the terminal is back, the unfinished file is gone and the earlier one is as it was. The
// runs go side by side, so the table costs one run's time.
TEST_F(TerminalEndToEnd, EveryFatalSignalAfterRowOneRestoresAndKeepsTheEarlierFile) {
  if (!fs::exists(APPFORM)) GTEST_SKIP() << "appform not built";
  std::vector<int> signals = {SIGHUP,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                              SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                              SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,    SIGRTMIN + 1};
  struct Run {
    int sig;
    fs::path dir;
    std::unique_ptr<PtyRun> pty;
    int stage = 0;  // 0 form shown, 1 row 1 typed, 2 signalled, 3 ended
  };
  std::vector<Run> runs;
  for (int sig : signals) {
    Run r{sig, dir_ / std::to_string(sig), nullptr};
    fs::create_directories(r.dir);
    { std::ofstream(r.dir / "-ZANT.APP", std::ios::binary) << "earlier application\r\n"; }
    r.pty = std::make_unique<PtyRun>(std::vector<std::string>{APPFORM}, r.dir);
    runs.push_back(std::move(r));
  }
  auto temporaries = [](const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename() != "-ZANT.APP") ++n;
    return n;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool all_done = false;
  while (!all_done && std::chrono::steady_clock::now() < until) {
    all_done = true;
    for (Run& r : runs) {
      r.pty->pump(1);
      const std::string screen = r.pty->screen_text();
      if (r.stage == 0 && screen.find("Real Name:") != std::string::npos) {
        r.pty->send("Jane\r");
        r.stage = 1;
      } else if (r.stage == 1 && screen.find("Alias:") != std::string::npos && temporaries(r.dir) == 1) {
        r.pty->signal(r.sig);
        r.stage = 2;
      } else if (r.stage == 2 && r.pty->exited()) {
        r.stage = 3;
      }
      all_done = all_done && r.stage == 3;
    }
  }
  for (Run& r : runs) {
    SCOPED_TRACE(strsignal(r.sig));
    ASSERT_EQ(r.stage, 3) << r.pty->screen_text();
    const int status = r.pty->wait_exit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), r.sig);
    EXPECT_EQ(read_all(r.dir / "-ZANT.APP"), "earlier application\r\n");
    EXPECT_EQ(temporaries(r.dir), 0);
    if (r.sig != SIGHUP) expect_sane(*r.pty);  // a hangup has no terminal left to restore
  }
}

TEST_F(TerminalEndToEnd, CrashesAndExceptionsRestoreTheTerminal) {
  {
    PtyRun run({PROBE, "crash"}, dir_);
    const int status = run.wait_exit();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const termios t = run.modes();
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_NE(run.raw().rfind("\x1b[?7h"), std::string::npos);
  }
  {
    PtyRun run({PROBE, "throw"}, dir_);
    const int status = run.wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(run.screen_text().find("probe failure"), std::string::npos) << "the message on stderr, after the restore";
    expect_sane(run);
  }
}

TEST_F(TerminalEndToEnd, NoControllingTerminalIsAClearErrorAndTouchesNothing) {
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();  // no controlling terminal from here
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err[1], 2);
    if (::chdir(dir_.c_str()) != 0) _exit(126);
    ::execl(PROBE.c_str(), PROBE.c_str(), nullptr);
    _exit(127);
  }
  ::close(err[1]);
  std::string message;
  char buf[512];
  ssize_t n;
  while ((n = ::read(err[0], buf, sizeof buf)) > 0) message.append(buf, static_cast<std::size_t>(n));
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(message.find("terminal"), std::string::npos) << message;
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
