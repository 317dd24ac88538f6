// SPDX-License-Identifier: GPL-2.0-or-later
// The session tester: random sessions (or one script) played on the headless host for what the
// run must end with, and on each real host through its real client; a session that ends
// otherwise prints its seed and a replay command, and is shrunk to a short script.
//
//   session_tester [--host terminal|door|window|all] [--program appform|rosterview|both]
//                  [--seed N] [--count K] [--minutes M] [--script FILE] [--no-shrink]
//                  [--emit [--no-earlier]] [--out DIR]
//
// --emit prints the session and what the headless host ends with as JSON, for the page's driver.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <exception>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/session/drivers.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  std::vector<std::string> hosts{"terminal", "door", "window"};
  std::vector<Program> programs{Program::appform, Program::rosterview};
  std::uint64_t seed = 1;
  bool seed_given = false;
  int count = 1;
  double minutes = 0;
  std::string script;
  bool shrink = true;
  bool emit = false;
  bool earlier = true;
  fs::path out = fs::current_path();
  std::string bin_dir;
};

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string json_outcome(const Outcome& o) {
  std::string s = "{\"exit\": " + std::to_string(o.exit_code) + ", \"file\": ";
  if (o.file) {
    s += "[";
    for (std::size_t i = 0; i < o.file->size(); ++i) {
      if (i) s += ",";
      s += std::to_string(static_cast<unsigned char>((*o.file)[i]));
    }
    s += "]";
  } else {
    s += "null";
  }
  s += ", \"screen\": [";
  for (std::size_t r = 0; r < o.screen.size(); ++r) {
    if (r) s += ", ";
    s += json_string(o.screen[r]);
  }
  return s + "]}";
}

std::string json_expectation(const Session& s, const Expectation& x) {
  std::string out = "{\"program\": " + json_string(program_name(s.program)) +
                    ",\n \"script\": " + json_string(to_script(s)) + ",\n \"events\": [";
  for (std::size_t i = 0; i < s.events.size(); ++i) {
    const Event& e = s.events[i];
    static const char* kinds[] = {"type", "key", "paste", "sync", "pause", "resize", "end"};
    out += std::string(i ? ",\n  " : "\n  ") + R"({"kind": ")" + kinds[static_cast<int>(e.kind)] + R"(", "gap": )" +
           std::to_string(e.gap_ms) + ", \"text\": " + json_string(e.text) + ", \"cols\": " + std::to_string(e.cols) +
           ", \"rows\": " + std::to_string(e.rows) + "}";
  }
  out += "],\n \"syncs\": [";
  for (std::size_t i = 0; i < x.sync_screens.size(); ++i) {
    out += i ? ", [" : "[";
    for (std::size_t r = 0; r < x.sync_screens[i].size(); ++r) {
      if (r) out += ", ";
      out += json_string(x.sync_screens[i][r]);
    }
    out += "]";
  }
  out += "],\n \"allowed\": [";
  for (std::size_t i = 0; i < x.allowed.size(); ++i) {
    out += i ? ",\n  " : "\n  ";
    out += json_outcome(x.allowed[i]);
  }
  return out + "]}\n";
}

// What a host can be asked to do, so that a shrunk script stays a session: it ends (a program
// still waiting when the keys run out is broken off), and the terminal is 80x25 at every sync
// and at the end.
Session normalised(Session s, const fs::path& work) {
  std::vector<Event> ev;
  bool resized = false;
  for (const Event& e : s.events) {
    if ((e.kind == Event::Kind::sync || e.kind == Event::Kind::end) && resized) {
      ev.push_back({Event::Kind::resize, 0, {}, 80, 25});
      resized = false;
    }
    if (e.kind == Event::Kind::resize) resized = !(e.cols == 80 && e.rows == 25);
    ev.push_back(e);
    if (e.kind == Event::Kind::end) break;
  }
  if (resized) ev.push_back({Event::Kind::resize, 0, {}, 80, 25});
  s.events = ev;
  const bool ends = !s.events.empty() && s.events.back().kind == Event::Kind::end;
  if (!ends) {
    const Expectation x = expected_outcome(s, work);
    if (x.allowed.size() == 1 && x.allowed[0].exit_code == -1) {
      s.events.push_back({Event::Kind::sync, 0, {}});
      s.events.push_back({Event::Kind::end, 0, "ctrl-c"});
    }
  }
  return s;
}

struct Verdict {
  bool passed = false;
  std::string report;
};

Verdict play_on(const std::string& host, const Session& s, const Options& o, const fs::path& work) {
  // A door's caller has a folder of their own: never an earlier file there.
  const bool door = host == "door";
  const Expectation x = expected_outcome(s, work, !door);
  const fs::path dir = work / "run";
  fs::remove_all(dir);
  fs::create_directories(dir);
  if (s.earlier && !door) std::ofstream(dir / "-ZANT.APP", std::ios::binary) << *s.earlier;
#ifdef SESSION_WINDOW
  const HostRun got = door                ? run_on_door(s, x, dir, o.bin_dir)
                      : host == "terminal" ? run_on_terminal(s, x, dir, o.bin_dir)
                                           : run_on_window(s, x, dir, o.bin_dir);
#else
  const HostRun got = door ? run_on_door(s, x, dir, o.bin_dir) : run_on_terminal(s, x, dir, o.bin_dir);
#endif
  fs::remove_all(dir);
  Verdict v;
  for (const Outcome& want : x.allowed)
    if (outcome_matches(want, got)) v.passed = true;
  if (v.passed) return v;
  std::ostringstream r;
  if (!got.fault.empty()) r << "  " << got.fault << "\n";
  for (const auto& f : got.stray_files) r << "  left behind: " << f << "\n";
  if (x.allowed.size() == 1) {
    r << describe_difference(x.allowed[0], got.outcome, got.screen_compared);
  } else {
    r << "  none of the " << x.allowed.size() << " outcomes the program's pace allows; the host ended with:\n"
      << describe(got.outcome);
  }
  v.report = r.str();
  return v;
}

// Delta debugging over the events: the smallest session found that still fails, within a time
// budget (a real host takes seconds a run).
Session shrink(const std::string& host, Session s, const Options& o, const fs::path& work) {
  const auto start = std::chrono::steady_clock::now();
  const auto in_budget = [&] { return std::chrono::steady_clock::now() - start < std::chrono::seconds(240); };
  const auto fails = [&](const Session& c) { return !play_on(host, normalised(c, work), o, work).passed; };
  if (s.earlier) {
    const Session c{s.program, std::nullopt, s.at_once, s.events};
    if (fails(c)) s.earlier = std::nullopt;
  }
  std::size_t n = 2;
  while (s.events.size() >= 2 && in_budget()) {
    const std::size_t chunk = (s.events.size() + n - 1) / n;
    bool reduced = false;
    for (std::size_t i = 0; i < s.events.size() && in_budget(); i += chunk) {
      Session c = s;
      c.events.erase(c.events.begin() + std::ptrdiff_t(i),
                     c.events.begin() + std::ptrdiff_t(std::min(i + chunk, s.events.size())));
      c = normalised(c, work);
      if (c.events.size() < s.events.size() && fails(c)) {
        s = c;
        n = std::max<std::size_t>(n - 1, 2);
        reduced = true;
        break;
      }
    }
    if (!reduced) {
      if (chunk == 1) break;
      n = std::min(s.events.size(), n * 2);
    }
  }
  return normalised(s, work);
}

std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

int usage() {
  std::cerr << "usage: session_tester [--host terminal|door|window|all] [--program appform|rosterview|both] [--seed N]\n"
               "                      [--count K] [--minutes M] [--script FILE] [--no-shrink] [--emit [--no-earlier]] "
               "[--out DIR]\n";
  return 2;
}

}  // namespace

int run(int argc, char** argv) {
  Options o;
  o.bin_dir = fs::path(self_path()).parent_path().string();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " wants a value");
      return argv[++i];
    };
    try {
      if (a == "--host") {
        const std::string h = value();
        if (h == "all") o.hosts = {"terminal", "door", "window"};
        else if (h == "terminal" || h == "window" || h == "door") o.hosts = {h};
        else return usage();
      } else if (a == "--program") {
        const std::string p = value();
        if (p == "both") o.programs = {Program::appform, Program::rosterview};
        else if (p == "appform") o.programs = {Program::appform};
        else if (p == "rosterview") o.programs = {Program::rosterview};
        else return usage();
      } else if (a == "--seed") {
        o.seed = std::stoull(value());
        o.seed_given = true;
      } else if (a == "--count") {
        o.count = std::stoi(value());
      } else if (a == "--minutes") {
        o.minutes = std::stod(value());
      } else if (a == "--script") {
        o.script = value();
      } else if (a == "--no-shrink") {
        o.shrink = false;
      } else if (a == "--emit") {
        o.emit = true;
      } else if (a == "--no-earlier") {
        o.earlier = false;
      } else if (a == "--out") {
        o.out = value();
      } else {
        return usage();
      }
    } catch (const std::exception& e) {
      std::cerr << "session_tester: " << e.what() << "\n";
      return usage();
    }
  }
  if (o.minutes > 0 && !o.seed_given) o.seed = static_cast<std::uint64_t>(std::time(nullptr));

  const fs::path work = fs::temp_directory_path() / ("session_tester_" + std::to_string(getpid()));
  fs::create_directories(work);
  struct Cleanup {
    fs::path p;
    ~Cleanup() { fs::remove_all(p); }
  } cleanup{work};

  std::optional<Session> from_script;
  if (!o.script.empty()) {
    std::ifstream in(o.script);
    if (!in) {
      std::cerr << "session_tester: cannot read " << o.script << "\n";
      return 2;
    }
    try {
      from_script = parse_script({std::istreambuf_iterator<char>(in), {}});
    } catch (const std::exception& e) {
      std::cerr << "session_tester: " << o.script << ": " << e.what() << "\n";
      return 2;
    }
    o.programs = {from_script->program};
  }

  if (o.emit) {
    const Session s = from_script ? normalised(*from_script, work) : generate_session(o.programs[0], o.seed);
    std::cout << json_expectation(s, expected_outcome(s, work, o.earlier));
    return 0;
  }

#ifdef SESSION_WINDOW
  std::optional<WindowDisplay> display;
  if (std::find(o.hosts.begin(), o.hosts.end(), "window") != o.hosts.end()) {
    display.emplace();
    if (!display->ok()) {
      std::cerr << "session_tester: Xvfb did not start; the window host is left out\n";
      std::erase(o.hosts, std::string("window"));
    }
  }
#else
  if (std::erase(o.hosts, std::string("window")) > 0) std::cerr << "session_tester: the window host is not built\n";
#endif

  const auto started = std::chrono::steady_clock::now();
  const auto minutes_left = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() < o.minutes * 60;
  };
  int sessions = 0, failed = 0;
  std::map<std::string, int> per_host;
  for (std::uint64_t seed = o.seed;; ++seed) {
    if (from_script     ? sessions > 0
        : o.minutes > 0 ? !minutes_left()
                        : seed >= o.seed + static_cast<std::uint64_t>(o.count))
      break;
    for (Program p : o.programs) {
      const Session s = from_script ? *from_script : generate_session(p, seed);
      for (const std::string& host : o.hosts) {
        const Verdict v = play_on(host, s, o, work);
        ++per_host[host + " " + program_name(p)];
        ++sessions;
        const std::string what =
            host + " " + program_name(p) + (from_script ? " " + o.script : " seed " + std::to_string(seed));
        if (v.passed) {
          std::cout << "ok    " << what << "\n" << std::flush;
          continue;
        }
        ++failed;
        std::cout << "FAIL  " << what << "\n" << v.report;
        if (from_script) {
          std::cout << "  replay: " << self_path() << " --host " << host << " --script " << o.script << "\n";
          continue;
        }
        std::cout << "  replay: " << self_path() << " --host " << host << " --program " << program_name(p) << " --seed "
                  << seed << "\n"
                  << std::flush;
        if (!o.shrink) continue;
        const Session small = shrink(host, s, o, work);
        const fs::path file = o.out / ("session-" + host + "-" + program_name(p) + "-" + std::to_string(seed) + ".txt");
        std::ofstream(file) << "# " << what << ", shrunk from " << s.events.size() << " events\n" << to_script(small);
        std::cout << "  shrunk to " << small.events.size() << " events:\n"
                  << to_script(small) << "  replay: " << self_path() << " --host " << host << " --script "
                  << file.string() << "\n"
                  << std::flush;
      }
    }
  }
  std::cout << sessions << " sessions, " << failed << " failed (";
  bool first = true;
  for (const auto& [k, n] : per_host) {
    std::cout << (first ? "" : ", ") << k << ": " << n;
    first = false;
  }
  std::cout << ")\n";
  return failed == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "session_tester: " << e.what() << "\n";
    return 2;
  }
}
