// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/session/session.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/text/cp437.h"
#include "platform/text/utf8.h"
#include "platform/machine/machine.h"
#include "platform/hosts/headless/headless_host.h"
#include "tests/session/session_generators.h"

namespace fs = std::filesystem;

// --- the generators

namespace {
std::vector<SessionGenerator>& registry() {
  static std::vector<SessionGenerator> generators;
  return generators;
}
}  // namespace

RegisterGenerator::RegisterGenerator(const SessionGenerator& g) { registry().push_back(g); }
const std::vector<SessionGenerator>& session_generators() { return registry(); }
const SessionGenerator* find_generator(const std::string& program) {
  for (const SessionGenerator& g : registry())
    if (program == g.program) return &g;
  return nullptr;
}

// Emits `tokens` as events: bursts, typing at random gaps, pastes and single keys.
void emit_keys(Dice& d, const std::vector<Token>& tokens, std::vector<Event>& out) {
  std::size_t i = 0;
  while (i < tokens.size()) {
    // Enter is let through here because a paste can carry it as a newline. The other named keys
    // cannot be part of a text, so each becomes its own event.
    if (!tokens[i].name.empty() && tokens[i].name != "Enter") {
      out.push_back({Event::Kind::key, d.percent(30) ? 0 : d.between(10, 120), tokens[i].name});
      ++i;
      continue;
    }
    // Below 15 is a paste, 15 to 39 a burst and the rest typing at a gap. An Enter outside a paste
    // is sent alone whatever the mode.
    const int mode = d.below(100);
    const std::size_t len = static_cast<std::size_t>(d.between(1, 12));
    std::string text;
    if (mode < 15) {  // a paste: characters and Enters
      // Runs past Enters but stops at a Backspace or another named key. The first token is a
      // character or Enter by now, so at least one is taken and the outer loop moves on. Both arms
      // step i exactly once.
      while (i < tokens.size() && text.size() < len + 10 && (tokens[i].ch || tokens[i].name == "Enter"))
        text += tokens[i].ch ? tokens[i++].ch : (++i, '\n');
      out.push_back({Event::Kind::paste, d.between(0, 150), text});
      continue;
    }
    if (tokens[i].name == "Enter") {
      out.push_back({Event::Kind::key, d.percent(40) ? 0 : d.between(10, 150), "Enter"});
      ++i;
      continue;
    }
    while (i < tokens.size() && text.size() < len && tokens[i].ch) text += tokens[i++].ch;
    const int gap = mode < 40 ? 0 : d.between(5, 60);  // a burst, or typing
    out.push_back({Event::Kind::type, gap, text});
  }
}

// No size in the table is 80 by 25, so after this event a restore_size is due before any screen is
// compared.
Event resize_event(Dice& d) {
  static const std::vector<std::pair<int, int>> sizes{{60, 20}, {100, 30}, {80, 12}, {132, 43}, {40, 25}, {80, 24}};
  const auto [c, r] = d.pick(sizes);
  Event e{Event::Kind::resize, d.between(0, 300), {}};
  e.cols = c;
  e.rows = r;
  return e;
}

// The expected screens are 25 rows of 80, so the host has to be back at that size when its own is
// read.
Event restore_size() { return {Event::Kind::resize, 0, {}, 80, 25}; }

// parse_script accepts just these three words. They are literals, so the pointer outlives the
// vector it is picked from.
const char* end_kind(Dice& d) { return d.pick(std::vector<const char*>{"ctrl-c", "ctrl-break", "close"}); }

// Half the sessions start with no file. A quarter have a short file that is no application, and a
// quarter a full one.
void maybe_earlier(Dice& d, Session& s) {
  if (d.percent(50))
    s.earlier = d.percent(50) ? std::string("earlier\r\n")
                              : std::string(
                                    "Real Name: Old Hand\r\nAlias: OLDIE\r\nAddress: Far Away 1\r\n"
                                    "Specialty: ANS\r\nYears At It: 3\r\nProduction: 2\r\n"
                                    "Voice Num: (555) 000-1111\r\n");
}

// A lone Esc is one only when no byte follows it soon (a terminal's Alt key sends Esc first).
void space_out_escapes(std::vector<Event>& events) {
  // The size is read again each time round because the insertion lengthens the list. Esc followed
  // by typing becomes Esc, a 150 ms pause, typing. The new pause then meets the condition, so it
  // is added once. An Esc in last place has nothing to be kept apart from.
  for (std::size_t i = 0; i + 1 < events.size(); ++i)
    if (events[i].kind == Event::Kind::key && events[i].text == "Esc" &&
        !(events[i + 1].kind == Event::Kind::pause && events[i + 1].gap_ms >= 150))
      events.insert(events.begin() + std::ptrdiff_t(i) + 1, Event{Event::Kind::pause, 150, {}});
}

Session generate_session(const std::string& program, std::uint64_t seed) {
  const SessionGenerator* g = find_generator(program);
  if (!g) throw std::invalid_argument("no session generator for the program " + program);
  Dice d(seed * 2 + g->seed_salt);
  Session s = g->generate(d);
  s.program = g->program;
  return s;
}

// --- the script

std::string escaped(const std::string& bytes) {
  std::string out;
  for (const char ch : bytes) {
    // char may be signed. Without the cast E9h would be negative, and the shift below would index
    // before the start of the table.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c >= 0x7F) {
      // Two digits each time, as unquote reads exactly two: E9h becomes \xe9.
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

// These words are the ones parse_script looks for, so the two must change together.
const char* kind_name(Event::Kind k) {
  switch (k) {
    case Event::Kind::type: return "type";
    case Event::Kind::key: return "key";
    case Event::Kind::paste: return "paste";
    case Event::Kind::sync: return "sync";
    case Event::Kind::pause: return "pause";
    case Event::Kind::resize: return "resize";
    case Event::Kind::end: return "end";
  }
  return "?";
}

// A quoted string at `pos` (which it moves past it).
std::string unquote(const std::string& line, std::size_t& pos) {
  while (pos < line.size() && line[pos] == ' ') ++pos;
  // Also catches a position past the end, which is how a line that stops before its string arrives
  // here.
  if (pos >= line.size() || line[pos] != '"') throw std::invalid_argument("a quoted string is wanted: " + line);
  std::string out;
  for (++pos; pos < line.size() && line[pos] != '"'; ++pos) {
    if (line[pos] != '\\') {
      out += line[pos];
      continue;
    }
    // A backslash as the last character leaves pos at the end of the line, so the check after the
    // loop reports the string as unended.
    if (++pos >= line.size()) break;
    const char c = line[pos];
    if (c == 'n') out += '\n';
    else if (c == 'r') out += '\r';
    else if (c == 'x' && pos + 2 < line.size()) {
      // Needs both digits still on the line. Otherwise the x is taken as a plain letter by the
      // last branch.
      out += static_cast<char>(std::stoi(line.substr(pos + 1, 2), nullptr, 16));
      pos += 2;
    } else out += c;
  }
  if (pos >= line.size()) throw std::invalid_argument("an unended string: " + line);
  // Steps over the closing quote.
  ++pos;
  return out;
}

}  // namespace

std::string to_script(const Session& s) {
  std::ostringstream o;
  o << "program " << s.program << "\n";
  if (s.earlier) o << "earlier \"" << escaped(*s.earlier) << "\"\n";
  if (s.at_once) o << "start at-once\n";
  for (const Event& e : s.events) {
    o << kind_name(e.kind);
    switch (e.kind) {
      case Event::Kind::type:
      case Event::Kind::paste: o << " " << e.gap_ms << " \"" << escaped(e.text) << "\""; break;
      case Event::Kind::key:
      case Event::Kind::end: o << " " << e.gap_ms << " " << e.text; break;
      case Event::Kind::pause: o << " " << e.gap_ms; break;
      case Event::Kind::resize: o << " " << e.gap_ms << " " << e.cols << "x" << e.rows; break;
      case Event::Kind::sync: break;
    }
    o << "\n";
  }
  return o.str();
}

Session parse_script(const std::string& text) {
  Session s;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string word;
    words >> word;
    const auto number = [&] {
      int n = 0;
      if (!(words >> n)) throw std::invalid_argument("a number is wanted: " + line);
      return n;
    };
    if (word == "program") {
      words >> word;
      if (!find_generator(word)) throw std::invalid_argument("no session generator for the program: " + line);
      s.program = word;
    } else if (word == "start") {
      words >> word;
      if (word != "at-once") throw std::invalid_argument("start at-once is wanted: " + line);
      s.at_once = true;
    } else if (word == "earlier") {
      std::size_t pos = line.find(' ');
      s.earlier = unquote(line, pos);
    } else if (word == "type" || word == "paste") {
      Event e{word == "type" ? Event::Kind::type : Event::Kind::paste, number(), {}};
      std::size_t pos = static_cast<std::size_t>(words.tellg());
      e.text = unquote(line, pos);
      s.events.push_back(e);
    } else if (word == "key" || word == "end") {
      Event e{word == "key" ? Event::Kind::key : Event::Kind::end, number(), {}};
      words >> e.text;
      static const std::set<std::string> keys{"Enter", "Esc",  "Backspace", "Left", "Right",
                                              "Up",    "Down", "Home",      "End"};
      static const std::set<std::string> ends{"ctrl-c", "ctrl-break", "close"};
      if (!(e.kind == Event::Kind::key ? keys : ends).contains(e.text)) throw std::invalid_argument("unknown: " + line);
      s.events.push_back(e);
    } else if (word == "pause") {
      s.events.push_back({Event::Kind::pause, number(), {}});
    } else if (word == "resize") {
      Event e{Event::Kind::resize, number(), {}};
      char x = 0;
      if (!(words >> e.cols >> x >> e.rows) || x != 'x') throw std::invalid_argument("COLSxROWS is wanted: " + line);
      s.events.push_back(e);
    } else if (word == "sync") {
      s.events.push_back({Event::Kind::sync, 0, {}});
    } else {
      throw std::invalid_argument("unknown event: " + line);
    }
  }
  return s;
}

// --- the oracle

namespace {

// End is what is left after the tests, so a new key name needs its own line here as well as an
// entry in parse_script.
Keystroke named_key(const std::string& name) {
  if (name == "Enter") return keys::ENTER;
  if (name == "Esc") return keys::ESC;
  if (name == "Backspace") return keys::BACKSPACE;
  if (name == "Left") return keys::LEFT;
  if (name == "Right") return keys::RIGHT;
  if (name == "Up") return keys::UP;
  if (name == "Down") return keys::DOWN;
  if (name == "Home") return keys::press(PcKey::Home);
  return keys::press(PcKey::End);
}

// at counts from the start of the run, not from the input before. With is_break set the key is not
// looked at.
struct Input {
  Ticks at;
  bool is_break;
  Keystroke key;
};

// The headless host with the real hosts' key queue: keys typed faster than the program reads
// them wait here, not in the 15-key BIOS buffer, so none is lost.
class OracleHost : public Host {
 public:
  // Both are thrown through the running program to stop it: Exhausted when it waits for a key and
  // none is queued, TooLong when the machine's clock passes 120 seconds. play catches them.
  struct Exhausted {};
  struct TooLong {};
  explicit OracleHost(std::vector<Input> script) : script_(script.begin(), script.end()), machine_(*this) {}
  Machine& machine() { return machine_; }

  void frame(Machine& m, const DisplayState&) override {
    if (m.now() > ms_to_ticks(120'000)) throw TooLong{};
    refill(m);
  }
  void wait_input(Machine& m) override {
    refill(m);
    if (m.keyboard().empty() && !m.break_pending()) throw Exhausted{};
  }
  // Keys in the queue are due now, but only while the BIOS buffer has room. With the buffer full
  // it names the next script entry instead, since a queued key could not be delivered yet.
  Ticks next_input_time() override {
    if (!queue_.empty() && machine_.keyboard().size() < 15) return machine_.now();
    return script_.empty() ? NEVER : script_.front().at;
  }
  void input_due(Machine& m) override {
    // Several entries can share a tick, as the characters of a paste do, so the loop takes all
    // that are due. Only the front is looked at, which is why the script must be in time order.
    while (!script_.empty() && script_.front().at <= m.now()) {
      const Input in = script_.front();
      script_.pop_front();
      // A break skips the queue, so it takes effect even while typed keys are still waiting.
      if (in.is_break) m.press_break();
      else queue_.push_back(in.key);
    }
    refill(m);
  }

 private:
  void refill(Machine& m) {
    while (!queue_.empty() && m.keyboard().size() < 15 && m.keyboard().push(queue_.front())) queue_.pop_front();
  }
  std::deque<Input> script_;
  std::deque<Keystroke> queue_;
  // Declared last so that both queues exist before the machine is built with a reference to this
  // host.
  Machine machine_;
};

// The different blank codes all become one plain space, so cells that look alike compare alike and
// rstrip can cut them.
std::string cell_text(std::uint8_t ch) {
  if (cp437_is_blank(ch)) return " ";
  return utf8_encode(cp437_glyph(ch));
}

std::string rstrip(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<std::string> screen_from(const Machine& m, std::size_t top_row) {
  const std::uint8_t* mem = m.vga().memory();
  // 32 KB of text memory at two bytes a cell is 16384 cells, and the index wraps there. From top
  // row 204 the first row starts at cell 16320, and the second at 16400, which is cell 16.
  constexpr std::size_t CELLS = 32768 / 2;
  std::vector<std::string> rows;
  for (std::size_t r = 0; r < 25; ++r) {
    std::string row;
    // Reads the character byte only. The colours are kept in the outcome's display.
    for (std::size_t c = 0; c < 80; ++c) row += cell_text(mem[2 * ((top_row * 80 + r * 80 + c) % CELLS)]);
    rows.push_back(rstrip(row));
  }
  return rows;
}

struct Played {
  bool waiting = false;           // the program waits for a key, every key taken
  Ticks at = 0;                   // when it ended or began to wait
  std::vector<Outcome> outcomes;  // the screen from the start address, and one row on
};

Played play(const SessionGenerator& program, const std::vector<Input>& script, const fs::path& dir,
            const std::optional<std::string>& earlier) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  if (earlier) std::ofstream(dir / "-ZANT.APP", std::ios::binary) << *earlier;
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  Played p;
  OracleHost host(script);
  int code = -1;
  try {
    code = host.machine().run(program.entry);
  } catch (const OracleHost::Exhausted&) {
    p.waiting = true;
  } catch (const OracleHost::TooLong&) {
    p.waiting = true;
  }
  p.at = host.machine().now();
  fs::current_path(home);
  Outcome o;
  o.exit_code = p.waiting ? -1 : code;
  if (fs::exists(dir / "-ZANT.APP")) o.file = read_bytes(dir / "-ZANT.APP");
  const DisplayState d = host.machine().vga().snapshot_frame();
  o.display = std::make_shared<const DisplayState>(d);
  const std::size_t top = d.start_address / 80;
  o.screen = screen_from(host.machine(), top);
  p.outcomes.push_back(o);
  o.screen = screen_from(host.machine(), top + 1);
  p.outcomes.push_back(o);
  fs::remove_all(dir);
  return p;
}

}  // namespace

Expectation expected_outcome(const Session& s, const fs::path& work, bool with_earlier) {
  const SessionGenerator* program = find_generator(s.program);
  if (!program) throw std::invalid_argument("no session generator for the program " + s.program);
  const SessionGenerator& g = *program;
  Expectation x;
  const std::optional<std::string> earlier = with_earlier ? s.earlier : std::nullopt;
  std::vector<Input> script;
  Ticks t = 0;
  bool keys_since_sync = true;  // the program's start is not a quiet point
  const fs::path dir = work / "oracle";
  for (const Event& e : s.events) {
    t += ms_to_ticks(e.gap_ms);
    switch (e.kind) {
      case Event::Kind::type:
        for (std::size_t i = 0; i < e.text.size(); ++i) {
          if (i > 0) t += ms_to_ticks(e.gap_ms);
          script.push_back({t, false, keys::ch(static_cast<std::uint8_t>(e.text[i]))});
        }
        keys_since_sync = true;
        break;
      case Event::Kind::paste:
        for (const char c : e.text)
          script.push_back({t, false, c == '\n' ? keys::ENTER : keys::ch(static_cast<std::uint8_t>(c))});
        keys_since_sync = true;
        break;
      case Event::Kind::key:
        script.push_back({t, false, named_key(e.text)});
        keys_since_sync = true;
        break;
      case Event::Kind::pause:
      case Event::Kind::resize: break;
      case Event::Kind::sync:
        if (g.any_picture_at_sync) {
          x.sync_screens.emplace_back();
          x.sync_displays.emplace_back();
          break;
        } else {
          const Played p = play(g, script, dir, earlier);
          x.sync_screens.push_back(p.outcomes[0].screen);
          x.sync_displays.push_back(p.outcomes[0].display);
          t = std::max(t, p.at);
          keys_since_sync = false;
        }
        break;
      case Event::Kind::end: {
        if (g.waits_at_sync && !keys_since_sync) {
          auto with_break = script;
          with_break.push_back({t, true, {}});
          x.allowed.push_back(play(g, with_break, dir, earlier).outcomes[0]);
          return x;
        }
        // The program's own pace decides where the break lands: any frame of a bounce's
        // period (the roster), or of the title and its fades.
        const Ticks from = t;
        const Ticks span = ms_to_ticks(g.break_span_ms);
        for (Ticks b = from; b <= from + span; b += TICKS_PER_FRAME) {
          auto with_break = script;
          with_break.push_back({b, true, {}});
          for (const Outcome& o : play(g, with_break, dir, earlier).outcomes)
            if (std::find(x.allowed.begin(), x.allowed.end(), o) == x.allowed.end()) x.allowed.push_back(o);
        }
        return x;
      }
    }
  }
  const Played p = play(g, script, dir, earlier);
  x.allowed.push_back(p.outcomes[0]);
  return x;
}

namespace {
std::string file_text(const std::optional<std::string>& f) {
  // Without quotes, so a missing file cannot be mistaken for one that holds the word none.
  if (!f) return "none";
  std::string s = "\"";
  s.append(escaped(*f));
  s.push_back('"');
  return s;
}
}  // namespace

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The bar marks the left edge of each row, which makes leading spaces visible.
std::string describe(const Outcome& o) {
  std::ostringstream out;
  out << "exit " << o.exit_code << ", file " << file_text(o.file) << "\n";
  for (const auto& row : o.screen) out << "  |" << row << "\n";
  return out.str();
}

// Names only the parts that differ, so an empty result means that nothing compared was different.
// compare_screen is false when the host has no screen left to show.
std::string describe_difference(const Outcome& want, const Outcome& got, bool compare_screen) {
  std::ostringstream out;
  if (want.exit_code != got.exit_code)
    out << "  exit code: want " << want.exit_code << ", got " << got.exit_code << "\n";
  if (want.file != got.file) out << "  file: want " << file_text(want.file) << ", got " << file_text(got.file) << "\n";
  if (compare_screen)
    for (std::size_t r = 0; r < std::max(want.screen.size(), got.screen.size()); ++r) {
      // A row that one side lacks counts as empty, so lists of unequal length can be compared to
      // the end of the longer one.
      const std::string w = r < want.screen.size() ? want.screen[r] : "",
                        g = r < got.screen.size() ? got.screen[r] : "";
      if (w != g) out << "  row " << r << ": want |" << w << "|\n          got  |" << g << "|\n";
    }
  return out.str();
}
