// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the tester knows of each program it drives: how its sessions are made and how its own
// pace shapes what a session may end with. Each program registers its generator from a file of
// its own (NAME_sessions.cpp, which the build finds by its name); the tester takes the programs
// to drive from the build's list (programs.txt) and reports one without a generator as a failure.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/session/session.h"

// The pieces generators share.

class Dice {
 public:
  explicit Dice(std::uint64_t seed) : rng_(seed ^ 0x5e5510a7e5ULL) {}
  // 0..n-1, the same on every standard library (no distribution objects).
  int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool percent(int p) { return below(100) < p; }
  template <typename T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(below(static_cast<int>(v.size())))];
  }

 private:
  std::mt19937_64 rng_;
};

// A key of a field: a typed character, or a named key.
struct Token {
  char ch = 0;
  std::string name;
};

// Emits `tokens` as events: bursts, typing at random gaps, pastes and single keys.
void emit_keys(Dice& d, const std::vector<Token>& tokens, std::vector<Event>& out);
// The terminal or window to a size other than 80x25, and back.
Event resize_event(Dice& d);
Event restore_size();
// ctrl-c, ctrl-break or close.
const char* end_kind(Dice& d);
// Half the sessions start with an earlier application file in the folder.
void maybe_earlier(Dice& d, Session& s);
// A lone Esc is one only when no byte follows it soon (a terminal's Alt key sends Esc first).
void space_out_escapes(std::vector<Event>& events);

struct SessionGenerator {
  const char* program;
  void (*entry)();  // the program, as the headless oracle runs it
  Session (*generate)(Dice&);
  std::uint64_t seed_salt;  // keeps each program's sessions of one seed apart
  // At a sync the program shows a picture its own pace moves (a bounce): any picture will do,
  // rather than the oracle's screen.
  bool any_picture_at_sync;
  // It waits for a key at a sync, so a break with no key since lands there at once.
  bool waits_at_sync;
  int break_span_ms;  // else: how far into its own pace (a bounce, a title) a break may land
};

// Registers `g` while the tester starts (a static Registration in the generator's file).
struct RegisterGenerator {
  explicit RegisterGenerator(const SessionGenerator& g);
};
const std::vector<SessionGenerator>& session_generators();
// The generator registered for `program`, or null.
const SessionGenerator* find_generator(const std::string& program);
