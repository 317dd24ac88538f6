// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal builds on a pseudo-terminal read by libvterm: keys and pastes as a terminal sends
// them, resizes as a terminal window's, the screen as the emulator shows it.
#include <sys/wait.h>

#include <thread>

#include "tests/session/drivers.h"
#include "tests/session/pty_screen.h"
#include "tests/terminal/pty_run.h"

namespace fs = std::filesystem;

bool outcome_matches(const Outcome& want, const HostRun& got) {
  if (!got.fault.empty() || !got.stray_files.empty()) return false;
  if (want.exit_code != got.outcome.exit_code || want.file != got.outcome.file) return false;
  if (!got.screen_compared) return true;
  if (want.screen.size() != got.outcome.screen.size()) return false;
  for (std::size_t r = 0; r < want.screen.size(); ++r)
    if (got.outcome.screen[r] != want.screen[r]) return false;
  return true;
}

namespace {

HostRun run_on_terminal(const Session& s, const Expectation& x, const fs::path& dir, const std::string& executable) {
  HostRun result;
  PtyRun run({executable}, dir);
  const auto wait_ms = [&](int ms) {
    if (ms > 0) run.wait_for([] { return false; }, ms);
  };
  // The session starts once the program has set the terminal up: what is typed before that the
  // terminal's line discipline takes, not the program (an Enter arrives as a line feed).
  if (!s.at_once && !run.wait_for([&] { return !run.raw().empty(); }, 30000))
    result.fault = "the program wrote nothing";
  std::size_t sync = 0;
  for (const Event& e : s.events) {
    if (!result.fault.empty()) break;
    wait_ms(e.gap_ms);
    switch (e.kind) {
      case Event::Kind::type:
        for (std::size_t i = 0; i < e.text.size(); ++i) {
          if (i > 0) wait_ms(e.gap_ms);
          run.send(e.text.substr(i, 1));
        }
        break;
      case Event::Kind::key: run.send(key_bytes(e.text)); break;
      case Event::Kind::paste: {
        std::string body = e.text;
        for (char& c : body)
          if (c == '\n') c = '\r';  // a terminal pastes line ends as CR
        run.send("\x1b[200~" + body + "\x1b[201~");
        break;
      }
      case Event::Kind::pause: break;
      case Event::Kind::resize: run.resize(e.rows, e.cols); break;
      case Event::Kind::sync: {
        const std::vector<std::string>& want = x.sync_screens.at(sync);
        const bool shown =
            run.wait_for([&] { return want.empty() ? any_text(shown_rows(run)) : shown_rows(run) == want; }, 20000);
        if (!shown)
          result.fault = "sync " + std::to_string(sync) + ": the screen never showed what the headless host shows";
        ++sync;
        break;
      }
      case Event::Kind::end:
        // A terminal has no Break key and no close button: both are Ctrl-C to it.
        run.send("\x03");
        break;
    }
  }
  // After a fault the program may wait for ever: break it off.
  if (!result.fault.empty()) run.send("\x03");
  const int status = run.wait_exit(result.fault.empty() ? 30000 : 5000);
  if (!run.exited()) {
    result.fault += (result.fault.empty() ? "" : "; ") + std::string("the program did not end within 30 s");
    result.outcome.exit_code = -2;
  } else {
    result.outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The last screen stays where it was; the terminal's scrollback holds the roster's row scrolls.
  result.outcome.screen = shown_rows(run);
  for (const auto& f : fs::directory_iterator(dir)) {
    const std::string name = f.path().filename().string();
    if (name == "-ZANT.APP") result.outcome.file = read_bytes(f.path());
    else result.stray_files.push_back(name);
  }
  return result;
}

const RegisterDriver registered({.host = "terminal", .run = run_on_terminal});

}  // namespace
