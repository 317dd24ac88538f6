// SPDX-License-Identifier: GPL-2.0-or-later
// The session tester: random sessions (or one script) played on the headless host for what the
// run must end with, and on each real host through its real client; a session that ends
// otherwise prints its seed and a replay command, and is shrunk to a short script.
//
//   session_tester [--host HOST|all] [--program PROGRAM|all] [--build DIR]
//                  [--seed N] [--count K] [--minutes M] [--script FILE] [--no-shrink]
//                  [--emit [--no-earlier]] [--out DIR]
//
// The hosts and programs are the build's (hosts.txt and programs.txt in DIR, by default the
// folder above the tester's own): every host that ships as a binary, each through the driver it
// registered, and every program, through the generator it registered. One without its driver or
// generator fails the run.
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
#include "tests/session/session_generators.h"

namespace fs = std::filesystem;

namespace {

std::vector<SessionDriver>& driver_registry() {
  static std::vector<SessionDriver> drivers;
  return drivers;
}

struct Options {
  std::vector<std::string> hosts;     // empty: all
  std::vector<std::string> programs;  // empty: all
  fs::path build;
  std::uint64_t seed = 1;
  // Tells an explicit --seed 1 from the default, since only a seed nobody gave may be replaced by
  // the clock.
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
    // Unsigned, because where char is signed a UTF-8 byte such as 0xC3 would be negative and fall
    // into the control-character branch below.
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

// The file goes out as an array of byte values, not as a string, because its bytes need not be
// valid UTF-8. An absent file is null, which keeps it apart from an empty one, [].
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
  std::string out =
      "{\"program\": " + json_string(s.program) + ",\n \"script\": " + json_string(to_script(s)) + ",\n \"events\": [";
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
    // The size is put back just before the event that needs it. For example, resize 100x30, key,
    // sync becomes resize 100x30, key, resize 80x25, sync.
    if ((e.kind == Event::Kind::sync || e.kind == Event::Kind::end) && resized) {
      ev.push_back({Event::Kind::resize, 0, {}, 80, 25});
      resized = false;
    }
    if (e.kind == Event::Kind::resize) resized = !(e.cols == 80 && e.rows == 25);
    ev.push_back(e);
    // Nothing after the first end event is kept.
    if (e.kind == Event::Kind::end) break;
  }
  // Reached with resized still set only when no end event was met, as an end has already had the
  // size restored before it.
  if (resized) ev.push_back({Event::Kind::resize, 0, {}, 80, 25});
  s.events = ev;
  const bool ends = !s.events.empty() && s.events.back().kind == Event::Kind::end;
  if (!ends) {
    // Only a headless run can tell whether the keys alone bring the program to its exit. A single
    // outcome that still has exit code -1 is taken as a program left waiting.
    const Expectation x = expected_outcome(s, work);
    if (x.allowed.size() == 1 && x.allowed[0].exit_code == -1) {
      // The sync comes before the break so that the program has taken every key by then; otherwise
      // the outcome could depend on how far it had got.
      s.events.push_back({Event::Kind::sync, 0, {}});
      s.events.push_back({Event::Kind::end, 0, "ctrl-c"});
    }
  }
  return s;
}

// The report is filled in only when the session failed.
struct Verdict {
  bool passed = false;
  std::string report;
};

// What the build registered: PROGRAM HOST FILE a line (programs.txt), HOST SHIPS BUILT
// (hosts.txt).
struct BuildLists {
  std::map<std::pair<std::string, std::string>, std::string> files;  // (program, host): its file in bin/
  std::vector<std::string> programs;                                 // in registration order
  std::vector<std::string> hosts;                                    // those that ship as binaries, built here
};

std::vector<std::vector<std::string>> read_lines(const fs::path& p) {
  std::ifstream in(p);
  if (!in) throw std::runtime_error("cannot read " + p.string() + " (configure the build first)");
  std::vector<std::vector<std::string>> lines;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> fields{std::istream_iterator<std::string>(words), {}};
    if (!fields.empty()) lines.push_back(fields);
  }
  return lines;
}

BuildLists read_build_lists(const fs::path& build) {
  BuildLists b;
  for (const auto& f : read_lines(build / "hosts.txt"))
    if (f.size() == 3 && f[1] == "binary" && f[2] == "yes") b.hosts.push_back(f[0]);
  for (const auto& f : read_lines(build / "programs.txt")) {
    if (f.size() != 3) continue;
    b.files[{f[0], f[1]}] = f[2];
    if (std::find(b.programs.begin(), b.programs.end(), f[0]) == b.programs.end()) b.programs.push_back(f[0]);
  }
  return b;
}

Verdict play_on(const SessionDriver& driver, const std::string& executable, const Session& s, const fs::path& work) {
  const Expectation x = expected_outcome(s, work, driver.meets_earlier_file);
  const fs::path dir = work / "run";
  fs::remove_all(dir);
  fs::create_directories(dir);
  if (s.earlier && driver.meets_earlier_file) std::ofstream(dir / "-ZANT.APP", std::ios::binary) << *s.earlier;
  const HostRun got = driver.run(s, x, dir, executable);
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
Session shrink(const SessionDriver& driver, const std::string& executable, Session s, const fs::path& work) {
  const auto start = std::chrono::steady_clock::now();
  const auto in_budget = [&] { return std::chrono::steady_clock::now() - start < std::chrono::seconds(240); };
  const auto fails = [&](const Session& c) { return !play_on(driver, executable, normalised(c, work), work).passed; };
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

// Resolves the running executable through Linux's /proc, so the replay commands work from any
// directory. run() also looks for the programs to test beside it.
std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

int usage() {
  std::cerr << "usage: session_tester [--host HOST|all] [--program PROGRAM|all] [--build DIR] [--seed N]\n"
               "                      [--count K] [--minutes M] [--script FILE] [--no-shrink] [--emit [--no-earlier]] "
               "[--out DIR]\n";
  return 2;
}

}  // namespace

RegisterDriver::RegisterDriver(const SessionDriver& d) { driver_registry().push_back(d); }
const std::vector<SessionDriver>& session_drivers() { return driver_registry(); }
const SessionDriver* find_driver(const std::string& host) {
  for (const SessionDriver& d : driver_registry())
    if (host == d.host) return &d;
  return nullptr;
}

int run(int argc, char** argv) {
  Options o;
  o.bin_dir = fs::path(self_path()).parent_path().string();
  o.build = fs::path(o.bin_dir).parent_path();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " wants a value");
      return argv[++i];
    };
    try {
      if (a == "--host") {
        const std::string h = value();
        o.hosts = h == "all" ? std::vector<std::string>{} : std::vector<std::string>{h};
      } else if (a == "--program") {
        const std::string p = value();
        o.programs = p == "all" || p == "both" ? std::vector<std::string>{} : std::vector<std::string>{p};
      } else if (a == "--build") {
        o.build = value();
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
    if (!from_script && o.programs.empty()) throw std::invalid_argument("--emit wants --program or --script");
    const Session s = from_script ? normalised(*from_script, work) : generate_session(o.programs[0], o.seed);
    std::cout << json_expectation(s, expected_outcome(s, work, o.earlier));
    return 0;
  }

  // What the build makes, each program through its generator on each host through its driver;
  // one that is missing fails the run, said once before any session.
  const BuildLists lists = read_build_lists(o.build);
  if (o.programs.empty()) o.programs = lists.programs;
  if (o.hosts.empty()) o.hosts = lists.hosts;
  int sessions = 0, failed = 0;
  const auto missing = [&](const std::string& what) {
    ++failed;
    std::cout << "FAIL  " << what << "\n" << std::flush;
  };
  struct Target {
    const SessionGenerator* program;
    std::string host;
    const SessionDriver* driver;
    std::string executable;
  };
  std::vector<const SessionDriver*> drivers;
  for (const std::string& host : o.hosts) {
    if (std::find(lists.hosts.begin(), lists.hosts.end(), host) == lists.hosts.end()) {
      missing("host " + host + ": the build in " + o.build.string() + " makes no such host that ships as a binary");
      continue;
    }
    const SessionDriver* d = find_driver(host);
    if (!d) {
      missing("host " + host + ": no session driver is registered for it");
      continue;
    }
    std::string why;
    if (d->prepare && !d->prepare(why)) {
      std::cerr << "session_tester: " << why << "; the " << host << " host is left out\n";
      continue;
    }
    drivers.push_back(d);
  }
  std::vector<Target> targets;
  for (const std::string& program : o.programs) {
    const SessionGenerator* g = find_generator(program);
    if (!g) {
      missing("program " + program + ": no session generator is registered for it");
      continue;
    }
    for (const SessionDriver* d : drivers) {
      const auto file = lists.files.find({program, d->host});
      if (file == lists.files.end()) {
        missing("program " + program + ": the build makes none for the " + d->host + " host");
        continue;
      }
      targets.push_back({g, d->host, d, (fs::path(o.bin_dir) / file->second).string()});
    }
  }

  const auto started = std::chrono::steady_clock::now();
  const auto minutes_left = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() < o.minutes * 60;
  };
  std::map<std::string, int> per_host;
  for (std::uint64_t seed = o.seed;; ++seed) {
    if (from_script     ? sessions > 0 || targets.empty()
        : o.minutes > 0 ? !minutes_left()
                        : seed >= o.seed + static_cast<std::uint64_t>(o.count))
      break;
    for (const std::string& program : o.programs) {
      if (!find_generator(program)) continue;
      const Session s = from_script ? *from_script : generate_session(program, seed);
      for (const Target& t : targets) {
        if (t.program->program != program) continue;
        const Verdict v = play_on(*t.driver, t.executable, s, work);
        ++per_host[t.host + " " + program];
        ++sessions;
        const std::string what =
            t.host + " " + program + (from_script ? " " + o.script : " seed " + std::to_string(seed));
        if (v.passed) {
          std::cout << "ok    " << what << "\n" << std::flush;
          continue;
        }
        ++failed;
        std::cout << "FAIL  " << what << "\n" << v.report;
        if (from_script) {
          std::cout << "  replay: " << self_path() << " --host " << t.host << " --script " << o.script << "\n";
          continue;
        }
        std::cout << "  replay: " << self_path() << " --host " << t.host << " --program " << program << " --seed "
                  << seed << "\n"
                  << std::flush;
        if (!o.shrink) continue;
        const Session small = shrink(*t.driver, t.executable, s, work);
        const fs::path file = o.out / ("session-" + t.host + "-" + program + "-" + std::to_string(seed) + ".txt");
        std::ofstream(file) << "# " << what << ", shrunk from " << s.events.size() << " events\n" << to_script(small);
        std::cout << "  shrunk to " << small.events.size() << " events:\n"
                  << to_script(small) << "  replay: " << self_path() << " --host " << t.host << " --script "
                  << file.string() << "\n"
                  << std::flush;
      }
    }
    if (targets.empty()) break;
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
  // Catching here also makes sure the stack unwinds, so the work directory is removed. For an
  // uncaught exception C++ does not promise that destructors run.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "session_tester: " << e.what() << "\n";
    return 2;
  }
}
