// SPDX-License-Identifier: GPL-2.0-or-later
#include "headless_host.h"

// Drives a machine on scripted input and records what it does. The scripting calls fill script_,
// kept in time order; during run() the machine calls back here to learn when input is next due, to
// take it, and to report frames, tones and port writes. A script that runs dry or a run past its
// limit ends by an exception thrown in a callback, which run() turns into a flag and exit code -1.
HeadlessHost::HeadlessHost(const MachineConfig& config, const Options& options)
    : options_(options), machine_(std::make_unique<Machine>(*this, config)) {}

HeadlessHost::~HeadlessHost() = default;

Ticks HeadlessHost::type(Ticks at, std::string_view text, Ticks gap) {
  std::vector<Keystroke> list;
  for (char c : text) list.push_back(keys::ch(static_cast<std::uint8_t>(c)));
  return type(at, list, gap);
}

Ticks HeadlessHost::type(Ticks at, std::span<const Keystroke> keys, Ticks gap) {
  Ticks t = at;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Each time is computed from `at`: three keys at 1000 with gap 50 fall at 1000, 1050 and 1100,
    // and 1100 is returned. An empty list schedules nothing and returns `at`.
    t = at + static_cast<Ticks>(i) * gap;
    key(t, keys[i]);
  }
  return t;
}

int HeadlessHost::run(void (*entry)()) {
  // Other exceptions pass through to the caller, leaving ended_at as it was.
  try {
    exit_code = machine_->run(entry);
  } catch (const ScriptExhausted&) {
    script_exhausted = true;
    exit_code = -1;
  } catch (const TimeLimit&) {
    timed_out = true;
    exit_code = -1;
  }
  ended_at = machine_->now();
  return exit_code;
}

void HeadlessHost::frame(Machine& m, const DisplayState& display) {
  // Checked before recording, so the frame that breaks the limit is not kept. A frame exactly at
  // the limit still passes.
  if (m.now() > options_.time_limit) throw TimeLimit{};
  if (options_.record_frames) frames.push_back({m.now(), m.frame_number(), display});
}

void HeadlessHost::wait_input(Machine&) { throw ScriptExhausted{}; }

void HeadlessHost::schedule(const ScriptedInput& input) {
  const auto pos = std::upper_bound(script_.begin(), script_.end(), input.at,
                                    [](Ticks a, const ScriptedInput& b) { return a < b.at; });
  script_.insert(pos, input);
  // The maximum, not the latest call: an input added at an earlier time does not pull then_type()
  // and then_key() back.
  last_ = std::max(last_, input.at);
}

Ticks HeadlessHost::next_input_time() { return script_.empty() ? NEVER : script_.front().at; }

void HeadlessHost::input_due(Machine& m) {
  while (!script_.empty() && script_.front().at <= m.now()) {
    // Copied and removed before delivery, as pop_front() would invalidate a reference to it.
    const ScriptedInput s = script_.front();
    script_.pop_front();
    if (s.is_break) m.press_break();
    else m.key(s.key);
  }
}

void HeadlessHost::tone(Machine& m, std::uint32_t hz) { tones.push_back({m.now(), hz}); }

void HeadlessHost::standard_output(Machine& m, std::string_view text) {
  standard_output_text.append(text);
  Host::standard_output(m, text);
}

void HeadlessHost::port_written(Machine& m, std::uint16_t port, std::uint8_t value) {
  if (options_.record_ports) port_writes.push_back({m.now(), port, value});
}

void HeadlessHost::dac_block_written(Machine& m, int first, int count, const std::uint8_t* rgb) {
  DacWrite w{m.now(), first, count, {}};
  // The source starts at register `first`, the table at register 0: first 16, count 2 copies 6
  // bytes to offsets 48 to 53. The range must fit the table.
  std::copy(rgb, rgb + 3 * count, w.rgb.begin() + 3 * first);
  dac_writes.push_back(w);
}

std::string HeadlessHost::screen_row(int row, int columns) const {
  std::string s;
  for (int c = 0; c < columns; ++c) s.push_back(static_cast<char>(char_at(c, row)));
  return s;
}

std::uint8_t HeadlessHost::char_at(int column, int row) const {
  return machine_->vga().memory()[text_offset(column, row)];
}

std::uint8_t HeadlessHost::attr_at(int column, int row) const {
  return machine_->vga().memory()[text_offset(column, row) + 1];
}
