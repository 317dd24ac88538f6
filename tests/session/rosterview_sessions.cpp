// SPDX-License-Identifier: GPL-2.0-or-later
// rosterview's sessions: pauses and resizes during the bounce, then its key or a break.
#include <string>
#include <vector>

#include "rosterview/rosterview.h"
#include "tests/session/session_generators.h"

namespace {

Session generate_rosterview(Dice& d) {
  Session s;
  maybe_earlier(d, s);
  auto& ev = s.events;
  bool resized = false;
  for (int n = d.below(3); n > 0; --n) {
    ev.push_back({Event::Kind::pause, d.between(100, 1500), {}});
    if (d.percent(50)) {
      ev.push_back(resize_event(d));
      resized = true;
    }
  }
  if (resized) ev.push_back(restore_size());
  ev.push_back({Event::Kind::sync, 0, {}});
  ev.push_back({Event::Kind::pause, d.between(0, 3000), {}});
  // The roster's key is any key.
  if (d.percent(55)) {
    const std::string k = d.pick(std::vector<std::string>{"q", " ", "Enter", "Esc", "Left", "x"});
    if (k.size() == 1) ev.push_back({Event::Kind::type, 0, k});
    else ev.push_back({Event::Kind::key, 0, k});
  } else {
    ev.push_back({Event::Kind::end, 0, end_kind(d)});
  }
  return s;
}

// The bounce moves the picture at every sync; a break lands anywhere in its period.
const RegisterGenerator registered({.program = "rosterview",
                                    .entry = run_roster_viewer,
                                    .generate = generate_rosterview,
                                    .seed_salt = 1,
                                    .any_picture_at_sync = true,
                                    .waits_at_sync = false,
                                    .break_span_ms = 9800});

}  // namespace
