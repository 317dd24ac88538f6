// SPDX-License-Identifier: GPL-2.0-or-later
// appform's sessions: fields typed, pasted and edited, a break at a field, at the title or at the
// notice, resizes between them.
#include <string>
#include <vector>

#include "appform/appform.h"
#include "tests/session/session_generators.h"

namespace {

std::vector<Token> field_keys(Dice& d, bool digits_field) {
  static const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  static const std::string others = "-.,/!'";
  std::vector<Token> out;
  const int n =
      d.percent(12) ? d.between(26, 33) : d.below(9);  // sometimes beyond the 28 cells, which the field refuses
  for (int i = 0; i < n; ++i) {
    const int r = d.below(100);
    char c;
    if (digits_field)
      c = r < 80   ? static_cast<char>('0' + d.below(10))
          : r < 90 ? letters[std::size_t(d.below(52))]
                   : others[std::size_t(d.below(6))];
    else
      c = r < 60   ? letters[std::size_t(d.below(52))]
          : r < 75 ? static_cast<char>('0' + d.below(10))
          : r < 85 ? ' '
                   : others[std::size_t(d.below(6))];
    out.push_back({c, {}});
    if (d.percent(8))
      for (int b = d.between(1, 3); b > 0; --b) out.push_back({0, "Backspace"});
    if (d.percent(5))
      out.push_back({0, d.pick(std::vector<std::string>{"Left", "Right", "Up", "Down", "Home", "End"})});
  }
  if (d.percent(8)) out.push_back({0, "Backspace"});  // at the start too: the field's error tone
  out.push_back({0, d.percent(80) ? "Enter" : "Esc"});
  return out;
}

Session generate_appform(Dice& d) {
  Session s;
  maybe_earlier(d, s);
  auto& ev = s.events;
  const int ending = d.below(100);
  // A break during the title: no keys, the screen and the time decided by the program's own pace.
  if (ending < 12) {
    ev.push_back({Event::Kind::pause, d.between(0, 5000), {}});
    ev.push_back({Event::Kind::end, 0, end_kind(d)});
    return s;
  }
  const bool complete = ending < 55;
  const bool at_notice = !complete && ending < 65;
  const int fields = complete || at_notice ? 7 : d.below(7);
  bool resized = false;
  const auto sync = [&] {
    if (resized) ev.push_back(restore_size());
    resized = false;
    ev.push_back({Event::Kind::sync, 0, {}});
  };
  if (d.percent(40)) ev.push_back({Event::Kind::pause, d.between(0, 6000), {}});  // else typed ahead of the title
  for (int f = 0; f < fields; ++f) {
    if (d.percent(10)) {
      ev.push_back(resize_event(d));
      resized = true;
    }
    emit_keys(d, field_keys(d, f == 6), ev);
    if (d.percent(35)) sync();
  }
  if (complete) {
    // The notice's Enter: typed ahead into its fade, or once it shows.
    if (d.percent(50)) sync();
    if (resized) ev.push_back(restore_size());
    ev.push_back({Event::Kind::key, d.percent(50) ? 0 : d.between(10, 400), "Enter"});
  } else {
    if (!at_notice && d.percent(50)) {  // a field left half typed
      auto part = field_keys(d, fields == 6);
      part.pop_back();
      emit_keys(d, part, ev);
    }
    sync();
    ev.push_back({Event::Kind::end, d.between(0, 500), end_kind(d)});
  }
  space_out_escapes(ev);
  return s;
}

const RegisterGenerator registered({.program = "appform",
                                    .entry = appform_main,
                                    .generate = generate_appform,
                                    .seed_salt = 0,
                                    .any_picture_at_sync = false,
                                    .waits_at_sync = true,
                                    .break_span_ms = 7000});

}  // namespace
